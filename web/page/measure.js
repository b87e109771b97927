// The plot's measurements and cursors: under each plot a table of every
// channel's measurements over the rows shown (the core's, as wfm2csv
// --measure gives them), refreshed when the view moves; two time cursors
// and two level cursors placed by click or drag, with their differences;
// and the plot saved as a PNG picture. page.js calls korvanePlotReady once
// a capture's plot is set up and korvanePlotDrawn after each draw.
'use strict';

const MEASURED = [
  ['samples', 'Samples', ''], ['min', 'Min', 'V'], ['max', 'Max', 'V'], ['vpp', 'Vpp', 'V'],
  ['mean', 'Mean', 'V'], ['rms', 'RMS', 'V'], ['frequency', 'Frequency', 'Hz'], ['period', 'Period', 's'],
];

window.korvanePlotReady = (capture) => {
  const area = $('.plot-area', capture.node);
  capture.cursors = { mode: 'zoom', t: [null, null], v: [null, null], channel: null, drag: -1 };
  area.insertBefore(cursorTools(capture), $('.plot', area));
  const readout = Object.assign(document.createElement('output'), { className: 'cursor-readout' });
  area.insertBefore(readout, $('.hint', area));
  area.append(measurementTable(capture));
  attachCursorInput(capture, area);
  showCursorReadout(capture);
};

window.korvanePlotDrawn = (capture, g) => {
  if (!capture.cursors) return;
  drawCursors(capture, g);
  requestMeasurements(capture);
};

// ---- The table ------------------------------------------------------------

function measurementTable(capture) {
  const table = document.createElement('table');
  table.className = 'measurements';
  // The hook tests look for: the first capture's table (ids are unique).
  if (!document.getElementById('measurements')) table.id = 'measurements';
  const head = table.createTHead().insertRow();
  for (const text of ['Channel', ...MEASURED.map(([, name]) => name)]) {
    head.append(Object.assign(document.createElement('th'), { textContent: text, scope: 'col' }));
  }
  const body = table.createTBody();
  for (const channel of capture.opened.channels) {
    const row = body.insertRow();
    row.dataset.channel = channel.name;
    row.append(Object.assign(document.createElement('th'), { textContent: channel.name, scope: 'row' }));
    for (const [quantity] of MEASURED) {
      const cell = row.insertCell();
      cell.dataset.quantity = quantity;
      cell.dataset.value = '';
    }
  }
  table.caption = Object.assign(document.createElement('caption'), { textContent: 'Measurements of the rows shown' });
  return table;
}

// One request at a time; a view that moved meanwhile is measured after it.
async function requestMeasurements(capture) {
  const view = capture.view;
  const wanted = `${view.first}:${view.last}`;
  const state = capture.measuring || (capture.measuring = { asked: null, busy: false });
  if (state.asked === wanted || state.busy) {
    state.next = state.asked === wanted ? null : view;
    return;
  }
  state.asked = wanted;
  state.busy = true;
  const answer = await plotter.ask({ type: 'measure', id: capture.id, file: capture.file, first: view.first, last: view.last });
  state.busy = false;
  if (answer.measured && answer.measured.status === 0) fillTable(capture, answer.measured);
  const next = state.next;
  state.next = null;
  if (next && `${next.first}:${next.last}` !== state.asked) requestMeasurements(capture);
}

function fillTable(capture, measured) {
  const table = $('table.measurements', capture.node);
  measured.channels.forEach((m, i) => {
    const row = table.tBodies[0].rows[i];
    for (const [quantity, , unit] of MEASURED) {
      const cell = $(`td[data-quantity="${quantity}"]`, row);
      const value = m[quantity];
      const none = value === null || value === undefined;
      cell.dataset.value = none ? '' : String(value);
      cell.textContent = none ? '—' : unit ? engineering(value, unit) : String(value);
    }
  });
  table.dataset.first = String(measured.first);
  table.dataset.end = String(measured.end);
  table.dataset.measured = String(Number(table.dataset.measured || 0) + 1);
}

// ---- Cursors --------------------------------------------------------------

function cursorTools(capture) {
  const tools = Object.assign(document.createElement('div'), { className: 'cursor-tools' });
  const modes = [['zoom', 'Zoom'], ['time', 'Time cursors'], ['level', 'Level cursors']];
  for (const [mode, text] of modes) {
    const button = Object.assign(document.createElement('button'), { type: 'button', textContent: text });
    button.dataset.mode = mode;
    button.setAttribute('aria-pressed', String(mode === 'zoom'));
    button.addEventListener('click', () => {
      capture.cursors.mode = mode;
      for (const b of tools.querySelectorAll('[data-mode]')) b.setAttribute('aria-pressed', String(b === button));
    });
    tools.append(button);
  }
  const clear = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Clear cursors', className: 'clear-cursors' });
  clear.addEventListener('click', () => {
    Object.assign(capture.cursors, { t: [null, null], v: [null, null], channel: null });
    showCursorReadout(capture);
    draw(capture);
  });
  const png = Object.assign(document.createElement('button'), { type: 'button', textContent: 'Save PNG', className: 'save-png' });
  png.addEventListener('click', () => savePicture(capture));
  tools.append(clear, png);
  return tools;
}

// The level cursors' mapping of a channel's lane: the one draw() uses.
function laneScale(capture, lane) {
  const pad = 3 * devicePixelRatio;
  const { low, high } = capture.range[lane.channel];
  const inner = Math.max(1, lane.height - 2 * pad);
  return {
    y: (v) => lane.top + pad + ((high - v) / (high - low)) * (inner - 1),
    volts: (y) => high - ((y - lane.top - pad) / (inner - 1)) * (high - low),
  };
}

function laneOf(capture, channel, height) {
  return lanes(capture, height).find((l) => l.channel === channel);
}

function attachCursorInput(capture, area) {
  const canvas = $('.plot', area);
  const where = (event) => {
    const box = canvas.getBoundingClientRect();
    return {
      f: Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)),
      y: ((event.clientY - box.top) / box.height) * canvas.height,
    };
  };
  // Places (or moves) a cursor: the first free one, else the nearest.
  const place = (event, starting) => {
    const c = capture.cursors;
    const { f, y } = where(event);
    let list, value;
    if (c.mode === 'time') {
      list = c.t;
      value = capture.view.first + f * (capture.view.last - capture.view.first);
    } else {
      if (!capture.range) return;
      const lanesNow = lanes(capture, canvas.height);
      if (c.channel === null || !laneOf(capture, c.channel, canvas.height)) {
        const hit = lanesNow.find((l) => y >= l.top && y < l.top + l.height) || lanesNow[0];
        if (!hit) return;
        if (c.channel !== hit.channel) c.v = [null, null];
        c.channel = hit.channel;
      }
      list = c.v;
      value = laneScale(capture, laneOf(capture, c.channel, canvas.height)).volts(y);
    }
    if (starting) {
      const free = list.indexOf(null);
      c.drag = free >= 0 ? free : Math.abs(list[0] - value) <= Math.abs(list[1] - value) ? 0 : 1;
    }
    if (c.drag < 0) return;
    list[c.drag] = value;
    showCursorReadout(capture);
    draw(capture);
  };
  // Ahead of the plot's own handlers, which zoom and pan: in a cursor mode
  // the pointer belongs to the cursors.
  area.addEventListener('pointerdown', (event) => {
    if (event.target !== canvas || capture.cursors.mode === 'zoom') return;
    event.stopPropagation();
    canvas.setPointerCapture(event.pointerId);
    place(event, true);
  }, true);
  area.addEventListener('pointermove', (event) => {
    if (event.target !== canvas || capture.cursors.mode === 'zoom') return;
    event.stopPropagation();
    if (capture.cursors.drag >= 0) place(event, false);
  }, true);
  area.addEventListener('pointerup', (event) => {
    if (event.target !== canvas || capture.cursors.mode === 'zoom') return;
    event.stopPropagation();
    capture.cursors.drag = -1;
  }, true);
}

function drawCursors(capture, g) {
  const c = capture.cursors;
  const view = capture.view;
  const width = g.canvas.width, height = g.canvas.height;
  g.save();
  g.lineWidth = Math.max(1, devicePixelRatio);
  g.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
  g.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue('--accent');
  c.t.forEach((row) => {
    if (row === null) return;
    const x = Math.round(((row - view.first) / (view.last - view.first)) * width) + 0.5;
    g.beginPath(); g.moveTo(x, 0); g.lineTo(x, height); g.stroke();
  });
  const lane = c.channel !== null && capture.range && laneOf(capture, c.channel, height);
  if (lane) {
    const scale = laneScale(capture, lane);
    g.strokeStyle = COLOURS[c.channel % COLOURS.length];
    c.v.forEach((volts) => {
      if (volts === null) return;
      const y = Math.round(scale.y(volts)) + 0.5;
      g.beginPath(); g.moveTo(0, y); g.lineTo(width, y); g.stroke();
    });
  }
  g.restore();
}

function showCursorReadout(capture) {
  const c = capture.cursors;
  const out = $('.cursor-readout', capture.node);
  const rate = capture.opened.samplingFrequency;
  const parts = [];
  const set = (key, value) => { out.dataset[key] = value === null ? '' : String(value); };
  let dt = null, inverse = null, dv = null;
  if (c.t[0] !== null && c.t[1] !== null && rate > 0) {
    dt = Math.abs(c.t[1] - c.t[0]) / rate;
    inverse = dt > 0 ? 1 / dt : null;
  }
  if (c.v[0] !== null && c.v[1] !== null) dv = Math.abs(c.v[1] - c.v[0]);
  set('dt', dt);
  set('inverse', inverse);
  set('dv', dv);
  if (dt !== null) parts.push(`Δt = ${engineering(dt, 's')}`, `1/Δt = ${inverse === null ? '—' : engineering(inverse, 'Hz')}`);
  if (dv !== null) parts.push(`ΔV = ${engineering(dv, 'V')} (${capture.opened.channels[c.channel].name})`);
  out.textContent = parts.length ? parts.join('   ') : 'Cursors: choose Time or Level cursors, then click or drag on the plot';
}

// ---- The picture ----------------------------------------------------------

function savePicture(capture) {
  const canvas = $('.plot', capture.node);
  canvas.toBlob((blob) => {
    if (!blob) return;
    let link = $('a.plot-png', capture.node);
    if (!link) {
      link = Object.assign(document.createElement('a'), { className: 'plot-png', hidden: true });
      $('.cursor-tools', capture.node).append(link);
    } else {
      URL.revokeObjectURL(link.href);
    }
    const name = capture.file.name;
    const dot = name.lastIndexOf('.');
    link.download = `${dot > 0 ? name.slice(0, dot) : name}.png`;
    link.href = URL.createObjectURL(blob);
    link.click();
  }, 'image/png');
}
