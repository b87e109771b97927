// The page: picks files, plots each capture, converts them in a worker and
// offers each output as a download (or writes it to a file the user chose).
'use strict';

const $ = (selector, root = document) => root.querySelector(selector);
// The channels' colours by position, as the plot draws them.
const COLOURS = ['#e0a100', '#00a3c4', '#d0309a', '#3a9a2a', '#7b5cff', '#ff6a3d', '#8a8f99', '#b8860b'];
const MIME = { csv: 'text/csv', json: 'application/json', svg: 'image/svg+xml', wav: 'audio/wav' };

// One worker for opening and plotting; each conversion run gets its own,
// which Cancel ends.
function startWorker() {
  return new Worker(URL.createObjectURL(new Blob([KORVANE_WORKER_SOURCE], { type: 'text/javascript' })));
}

// Requests to a worker, answered in order of their seq.
class Channel {
  constructor(worker, onOther) {
    this.worker = worker;
    this.waiting = new Map();
    this.seq = 0;
    worker.onmessage = (event) => {
      const m = event.data;
      const answer = this.waiting.get(m.seq);
      if (m.seq !== undefined && answer) {
        this.waiting.delete(m.seq);
        answer(m);
      } else if (onOther) {
        onOther(m);
      }
    };
  }
  ask(message, transfer = []) {
    const seq = ++this.seq;
    return new Promise((resolve) => {
      this.waiting.set(seq, resolve);
      this.worker.postMessage({ ...message, seq }, transfer);
    });
  }
}

const plotter = new Channel(startWorker());
const captures = [];
let formats = [];
let nextId = 1;

// Ticks while the page is free to run: a conversion must not stop them.
let ticks = 0;
setInterval(() => { ticks += 1; $('#ticks').dataset.ticks = String(ticks); }, 50);

function engineering(value, unit) {
  if (!Number.isFinite(value)) return '—';
  if (value === 0) return `0 ${unit}`;
  const prefixes = { '-12': 'p', '-9': 'n', '-6': 'µ', '-3': 'm', 0: '', 3: 'k', 6: 'M', 9: 'G' };
  const exp = Math.max(-12, Math.min(9, Math.floor(Math.log10(Math.abs(value)) / 3) * 3));
  return `${(value / 10 ** exp).toPrecision(4)} ${prefixes[exp]}${unit}`;
}

async function loadFormats() {
  formats = (await plotter.ask({ type: 'formats' })).formats;
  const select = $('#format');
  for (const f of formats) {
    const option = new Option(`${f.id.toUpperCase()} — ${f.description}`, f.id);
    select.add(option);
  }
  select.addEventListener('change', updateOptions);
  updateOptions();
}

function chosenFormat() {
  return formats.find((f) => f.id === $('#format').value) || formats[0];
}

function updateOptions() {
  const f = chosenFormat();
  $('#time').disabled = !f.timeColumn;
  $('#plain').disabled = !f.plain;
  const notes = [];
  if (!f.timeColumn) notes.push(`The ${f.id} format has no time column.`);
  if (!f.plain) notes.push(`Plain table: the ${f.id} format has no settings block to leave out.`);
  $('#format-note').textContent = notes.join(' ');
  $('#convert').disabled = captures.length === 0;
}

// ---- Picking ------------------------------------------------------------

function addFiles(files) {
  window.korvanePicked = window.korvanePicked || performance.now();
  for (const file of files) addCapture(file);
  $('#empty').hidden = captures.length > 0;
  updateOptions();
}

async function addCapture(file) {
  const node = $('#capture-template').content.firstElementChild.cloneNode(true);
  const capture = { id: nextId++, file, node, first: 0, last: 0, shown: [] };
  captures.push(capture);
  $('.name', node).textContent = file.name;
  $('#captures').append(node);
  const description = formats.find((f) => !f.samples);
  const opened = await plotter.ask({ type: 'open', id: capture.id, file, describeAs: description && description.id });
  capture.opened = opened;
  if (opened.error) {
    showRefusal(capture, { status: 9, sentence: opened.error });
    return;
  }
  if (opened.status !== 0) {
    showRefusal(capture, { status: opened.status, sentence: opened.reason });
    return;
  }
  if (opened.description) showSettings(capture, opened.description);
  capture.last = Math.max(1, opened.rows);
  capture.shown = opened.channels.map(() => true);
  setUpPlot(capture);
}

function showSettings(capture, text) {
  const list = $('.settings dl', capture.node);
  let description;
  try { description = JSON.parse(text); } catch { return; }
  const add = (key, value) => {
    if (value === null || typeof value === 'object') return;
    list.append(Object.assign(document.createElement('dt'), { textContent: key }));
    list.append(Object.assign(document.createElement('dd'), { textContent: String(value) }));
  };
  const walk = (object, prefix) => {
    for (const [key, value] of Object.entries(object)) {
      if (Array.isArray(value)) value.forEach((v, i) => (typeof v === 'object' ? walk(v, `${prefix}${key}[${i}].`) : add(`${prefix}${key}[${i}]`, v)));
      else if (value && typeof value === 'object') walk(value, `${prefix}${key}.`);
      else add(prefix + key, value);
    }
  };
  walk(description, '');
}

function showRefusal(capture, { status, sentence }) {
  const result = $('.result', capture.node);
  result.replaceChildren();
  const p = document.createElement('p');
  p.className = 'refused';
  p.dataset.status = String(status);
  p.textContent = `${sentence} (status ${status})`;
  result.append(p);
}

// ---- Plot ---------------------------------------------------------------

function setUpPlot(capture) {
  const area = $('.plot-area', capture.node);
  area.hidden = false;
  const canvas = $('.plot', capture.node);
  const toggles = $('.toggles', capture.node);
  capture.opened.channels.forEach((channel, i) => {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', checked: true });
    box.dataset.channel = channel.name;
    box.addEventListener('change', () => { capture.shown[i] = box.checked; draw(capture); });
    const swatch = Object.assign(document.createElement('span'), { className: 'swatch' });
    swatch.style.background = COLOURS[i % COLOURS.length];
    label.append(box, swatch, channel.name);
    toggles.append(label);
  });
  canvas.dataset.colours = capture.opened.channels.map((_, i) => COLOURS[i % COLOURS.length]).join(' ');
  attachPlotInput(capture, canvas);
  new ResizeObserver(() => requestView(capture)).observe(canvas);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => draw(capture));
  if (window.korvanePlotReady) window.korvanePlotReady(capture);  // measure.js
}

// Asks the worker for the envelope of the shown range, one pair per column.
async function requestView(capture) {
  const canvas = $('.plot', capture.node);
  const columns = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
  const ask = { first: capture.first, last: capture.last, columns };
  capture.pending = ask;
  const view = await plotter.ask({ type: 'view', id: capture.id, ...ask });
  if (capture.pending !== ask) return;  // a newer view was asked for
  capture.view = view;
  if (!capture.range) capture.range = voltRange(view, capture.opened.channels.length);
  draw(capture);
}

// Each channel's volts over the whole capture, with a margin: its lane's scale.
function voltRange(view, channels) {
  const ranges = [];
  for (let c = 0; c < channels; c++) {
    let low = Infinity, high = -Infinity;
    const base = c * view.columns * 2;
    for (let i = base; i < base + view.columns * 2; i++) {
      const v = view.envelope[i];
      if (Number.isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); }
    }
    if (!Number.isFinite(low)) { low = -1; high = 1; }
    const margin = (high - low) * 0.08 || 0.5;
    ranges.push({ low: low - margin, high: high + margin });
  }
  return ranges;
}

// The lanes of the shown channels, one above the other: [channel, top, height].
function lanes(capture, height) {
  const shown = capture.shown.map((on, c) => (on ? c : -1)).filter((c) => c >= 0);
  const lane = height / Math.max(1, shown.length);
  return shown.map((c, i) => ({ channel: c, top: Math.round(i * lane), height: Math.round((i + 1) * lane) - Math.round(i * lane) }));
}

function draw(capture) {
  const view = capture.view;
  if (!view) return;
  const canvas = $('.plot', capture.node);
  const width = view.columns;
  const height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  const style = getComputedStyle(document.documentElement);
  g.fillStyle = style.getPropertyValue('--plot');
  g.fillRect(0, 0, width, height);
  g.strokeStyle = style.getPropertyValue('--grid');
  g.lineWidth = 1;
  for (let i = 1; i < 10; i++) g.strokeRect(Math.round((width * i) / 10) + 0.5, -1, 0, height + 2);
  g.font = `${11 * devicePixelRatio}px system-ui, sans-serif`;
  const pad = 3 * devicePixelRatio;
  for (const { channel: c, top, height: h } of lanes(capture, height)) {
    if (top > 0) g.strokeRect(-1, top + 0.5, width + 2, 0);
    const { low, high } = capture.range[c];
    const inner = Math.max(1, h - 2 * pad);
    const y = (v) => top + pad + ((high - v) / (high - low)) * (inner - 1);
    g.fillStyle = COLOURS[c % COLOURS.length];
    const base = c * width * 2;
    for (let x = 0; x < width; x++) {
      const lo = view.envelope[base + 2 * x], hi = view.envelope[base + 2 * x + 1];
      if (!Number.isFinite(lo)) continue;
      const y1 = Math.floor(y(hi));
      g.fillRect(x, y1, 1, Math.max(2, Math.ceil(y(lo)) - y1 + 1));
    }
    label(g, `${capture.opened.channels[c].name}  ${engineering(high, 'V')}`, pad, top + pad);
    label(g, engineering(low, 'V'), pad, top + h - pad - 14 * devicePixelRatio);
  }
  const rate = capture.opened.samplingFrequency;
  const at = (row) => (rate > 0 ? engineering(row / rate, 's') : `row ${Math.round(row)}`);
  const span = `${at(view.first)} … ${at(view.last)}`;
  label(g, span, width - g.measureText(span).width - 3 * pad, height - pad - 14 * devicePixelRatio);
  canvas.dataset.first = String(view.first);
  canvas.dataset.last = String(view.last);
  if (window.korvanePlotDrawn) window.korvanePlotDrawn(capture, g);  // measure.js
  canvas.dataset.drawn = String(Number(canvas.dataset.drawn || 0) + 1);
  window.korvaneFirstPlot = window.korvaneFirstPlot || performance.now();
}

// A label on the plot, on the plot's own colour so that no trace hides it.
function label(g, text, x, y) {
  const style = getComputedStyle(document.documentElement);
  const h = 14 * devicePixelRatio;
  g.fillStyle = style.getPropertyValue('--plot');
  g.globalAlpha = 0.8;
  g.fillRect(x - 2, y, g.measureText(text).width + 4, h);
  g.globalAlpha = 1;
  g.fillStyle = style.getPropertyValue('--muted');
  g.textBaseline = 'top';
  g.fillText(text, x, y + 2);
}

// Shows rows [first, last), kept within the capture and at least a few rows wide.
function showRange(capture, first, last) {
  const rows = Math.max(1, capture.opened.rows);
  let span = Math.min(rows, Math.max(8, last - first));
  first = Math.max(0, Math.min(rows - span, first));
  capture.first = first;
  capture.last = first + span;
  requestView(capture);
}

function zoom(capture, factor, at) {
  const span = capture.last - capture.first;
  const centre = capture.first + span * at;
  showRange(capture, centre - (centre - capture.first) * factor, centre + (capture.last - centre) * factor);
}

function attachPlotInput(capture, canvas) {
  const fraction = (event) => {
    const box = canvas.getBoundingClientRect();
    return Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
  };
  const rowAt = (f) => capture.first + f * (capture.last - capture.first);
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoom(capture, event.deltaY > 0 ? 1.25 : 0.8, fraction(event));
  }, { passive: false });
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    drag = { start: fraction(event), pan: event.shiftKey || event.button === 1, first: capture.first, last: capture.last };
  });
  canvas.addEventListener('pointermove', (event) => {
    const f = fraction(event);
    readout(capture, f, event);
    if (!drag) return;
    if (drag.pan) {
      const shift = (drag.start - f) * (drag.last - drag.first);
      showRange(capture, drag.first + shift, drag.last + shift);
    } else {
      draw(capture);
      const g = canvas.getContext('2d');
      g.fillStyle = 'rgba(120, 140, 200, 0.25)';
      const a = Math.min(drag.start, f) * canvas.width, b = Math.max(drag.start, f) * canvas.width;
      g.fillRect(a, 0, b - a, canvas.height);
    }
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!drag) return;
    const f = fraction(event);
    if (!drag.pan && Math.abs(f - drag.start) > 0.01) {
      const a = Math.min(drag.start, f), b = Math.max(drag.start, f);
      showRange(capture, rowAt(a), rowAt(b));
    } else {
      draw(capture);
    }
    drag = null;
  });
  canvas.addEventListener('dblclick', () => showRange(capture, 0, capture.opened.rows));
  canvas.addEventListener('pointerleave', () => { $('.readout', capture.node).innerHTML = '&nbsp;'; });
  canvas.addEventListener('keydown', (event) => {
    const span = capture.last - capture.first;
    const keys = {
      '+': () => zoom(capture, 0.8, 0.5), '=': () => zoom(capture, 0.8, 0.5),
      '-': () => zoom(capture, 1.25, 0.5), '0': () => showRange(capture, 0, capture.opened.rows),
      Home: () => showRange(capture, 0, capture.opened.rows),
      ArrowLeft: () => showRange(capture, capture.first - span * 0.1, capture.last - span * 0.1),
      ArrowRight: () => showRange(capture, capture.first + span * 0.1, capture.last + span * 0.1),
    };
    if (keys[event.key]) { event.preventDefault(); keys[event.key](); }
  });
}

function readout(capture, f, event) {
  const canvas = $('.plot', capture.node);
  const box = canvas.getBoundingClientRect();
  const row = capture.first + f * (capture.last - capture.first);
  const rate = capture.opened.samplingFrequency;
  const time = rate > 0 ? engineering(row / rate, 's') : '—';
  let text = `t = ${time}   row ${Math.floor(row)}`;
  const yPixel = ((event.clientY - box.top) / box.height) * canvas.height;
  const lane = capture.range && lanes(capture, canvas.height).find((l) => yPixel >= l.top && yPixel < l.top + l.height);
  if (lane) {
    const { low, high } = capture.range[lane.channel];
    const volts = high - ((yPixel - lane.top) / lane.height) * (high - low);
    text += `   ${capture.opened.channels[lane.channel].name} ${engineering(volts, 'V')}`;
  }
  $('.readout', capture.node).textContent = text;
}

// ---- Converting ---------------------------------------------------------

let converter = null;

async function convertAll() {
  const f = chosenFormat();
  // wfm2csv's options of the same names; an empty box is an option not given.
  const text = (id) => $(`#${id}`).value.trim();
  const choice = {
    format: f.id, channels: text('channels'), time: $('#time').checked && f.timeColumn,
    plain: $('#plain').checked && f.plain,
    from: text('from'), to: text('to'), every: text('every'), rows: text('rows'),
  };
  const direct = $('#direct').checked && 'showSaveFilePicker' in window;
  $('#convert').disabled = true;
  for (const capture of captures) {
    if (capture.running) continue;
    await convertOne(capture, choice, direct);
  }
  $('#convert').disabled = false;
}

async function convertOne(capture, choice, direct) {
  const result = $('.result', capture.node);
  const bar = $('.progress', capture.node);
  const progress = $('progress', bar);
  result.replaceChildren();
  progress.value = 0;
  bar.hidden = false;
  capture.running = true;
  let writable = null;
  let written = Promise.resolve();
  if (direct) {
    try {
      const handle = await showSaveFilePicker({ suggestedName: expectedName(capture.file.name, choice.format) });
      writable = await handle.createWritable();
    } catch {
      bar.hidden = true;
      capture.running = false;
      return;
    }
  }
  const pieces = [];
  let held = 0;
  const worker = startWorker();
  converter = worker;
  const ended = new Promise((resolve) => {
    const channel = new Channel(worker, (m) => {
      if (m.type === 'progress') progress.value += 1;
      if (m.type === 'piece') {
        if (writable) written = written.then(() => writable.write(m.piece));
        else { pieces.push(m.piece); held += m.piece.length; }
      }
    });
    channel.ask({ type: 'convert', id: capture.id, file: capture.file, choice }).then(resolve);
    $('.cancel', bar).onclick = () => { worker.terminate(); resolve({ cancelled: true }); };
  });
  const done = await ended;
  worker.terminate();
  bar.hidden = true;
  capture.running = false;
  if (writable) { await written; await writable.close(); }
  if (done.cancelled) {
    result.textContent = 'Cancelled.';
    return;
  }
  if (done.usage) {
    const p = Object.assign(document.createElement('p'), { className: 'usage', textContent: done.sentence });
    result.append(p);
    return;
  }
  if (!done.converted) {
    showRefusal(capture, done);
    return;
  }
  const a = document.createElement('a');
  a.download = done.outputName;
  a.textContent = `Download ${done.outputName}`;
  a.dataset.bytes = String(done.bytes);
  a.dataset.ms = String(Math.round(done.ms));
  if (writable) {
    a.textContent = `Saved ${done.outputName}`;
    a.removeAttribute('download');
  } else {
    a.href = URL.createObjectURL(new Blob(pieces, { type: MIME[choice.format] || 'application/octet-stream' }));
  }
  const info = document.createElement('span');
  info.className = 'note';
  info.textContent = `${done.rows} rows, ${engineering(done.bytes, 'B')} in ${(done.ms / 1000).toFixed(2)} s`;
  result.append(a, info);
  if (held > 1.5 * 2 ** 30 && !writable) {
    const warn = document.createElement('p');
    warn.className = 'note';
    warn.textContent = 'This result is large for the browser to hold in memory; ' +
      ('showSaveFilePicker' in window ? 'tick "Save straight to files" to write it to disk as it is made.'
                                       : 'wfm2csv converts captures of any size.');
    result.append(warn);
  }
}

function expectedName(input, formatId) {
  const f = formats.find((x) => x.id === formatId);
  const dot = input.lastIndexOf('.');
  return (dot > 0 ? input.slice(0, dot) : input) + f.extension;
}

// ---- Wiring -------------------------------------------------------------

$('#files').addEventListener('change', (event) => { addFiles(event.target.files); });
const drop = $('#drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles(event.dataTransfer.files);
});
$('#convert').addEventListener('click', convertAll);
if ('showSaveFilePicker' in window) $('#direct-choice').hidden = false;
loadFormats();
