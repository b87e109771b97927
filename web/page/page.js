// The page: picks files, plots each capture, converts them in a worker and
// offers each output as a download (or writes it to a file the user chose).
'use strict';

const $ = (selector, root = document) => root.querySelector(selector);
// The channels' colours by position, as the plot draws them.
const COLOURS = ['#e0a100', '#00a3c4', '#d0309a', '#3a9a2a', '#7b5cff', '#ff6a3d', '#8a8f99', '#b8860b'];
const MIME = { csv: 'text/csv', json: 'application/json', svg: 'image/svg+xml', wav: 'audio/wav' };

// Each capture is opened and plotted by a worker of its own, so that a slow
// file holds up no other; each conversion run gets its own too, which Cancel
// ends. One blob: URL of the bundle serves them all.
let workerUrl = null;
function startWorker() {
  workerUrl = workerUrl || URL.createObjectURL(new Blob([KORVANE_WORKER_SOURCE], { type: 'text/javascript' }));
  return new Worker(workerUrl);
}

// A file of more channels than this has a pager instead of a checkbox each.
const TOGGLE_LIMIT = 32;
// The least height of a lane, in CSS pixels: the plot draws the lanes that fit.
const LANE_HEIGHT = 24;
// The settings list shows this many lines, and this many more on each ask.
const SETTINGS_PAGE = 200;
// Captures opened at once; the others wait their turn (each can be cancelled).
const OPENING_AT_ONCE = 4;
// The most bytes of output the page holds in memory (a download); a larger
// output is refused before it starts unless it goes straight to a file.
// A test may set a lower bound before the page loads.
const HELD_LIMIT = Number(window.korvaneHeldLimit) > 0 ? Number(window.korvaneHeldLimit) : 2 ** 31;

// Conversions whose rows are independent (CSV and npy, over the whole
// capture) are split between a pool of workers, one per core the browser
// reports (at most 8), each converting a window of at least this many rows;
// the pieces are joined in order. A test may set the pool's size before the
// page loads, which then splits any capture of that many rows or more.
const POOL_SIZE = Number(window.korvanePoolSize) > 0 ? Math.floor(Number(window.korvanePoolSize))
                                                     : Math.min(8, Math.max(1, navigator.hardwareConcurrency || 1));
const POOL_FORCED = Number(window.korvanePoolSize) > 0;
const PIECE_ROWS = 1 << 18;
const SPLIT_FORMATS = ['csv', 'npy'];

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

// The format list comes from a worker of its own, ended once it has answered.
const captures = [];
let formats = [];
let nextId = 1;
let converting = false;  // a run of Convert is going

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
  const worker = startWorker();
  formats = (await new Channel(worker).ask({ type: 'formats' })).formats;
  worker.terminate();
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
  $('#convert').disabled = converting || captures.length === 0;
}

// ---- Picking ------------------------------------------------------------

function addFiles(files) {
  window.korvanePicked = window.korvanePicked || performance.now();
  for (const file of files) addCapture(file);
  $('#empty').hidden = captures.length > 0;
  updateOptions();
}

function addCapture(file) {
  const node = $('#capture-template').content.firstElementChild.cloneNode(true);
  const capture = { id: nextId++, file, node, first: 0, last: 0, shown: [], lane: 0 };
  captures.push(capture);
  $('.name', node).textContent = file.name;
  $('#captures').append(node);
  $('.remove', node).addEventListener('click', () => removeCapture(capture));
  $('.cancel-open', node).addEventListener('click', () => cancelOpening(capture));
  $('.opening', node).hidden = false;
  waiting.push(capture);
  openNext();
}

// Captures waiting to be opened, and how many are being opened.
const waiting = [];
let opening = 0;

function openNext() {
  while (opening < OPENING_AT_ONCE && waiting.length) {
    const capture = waiting.shift();
    opening += 1;
    openCapture(capture).finally(() => { opening -= 1; openNext(); });
  }
}

async function openCapture(capture) {
  capture.worker = startWorker();
  capture.plotter = new Channel(capture.worker);
  const description = formats.find((f) => !f.samples);
  // A long capture is plotted first from a coarse summary, then refined.
  const answer = capture.plotter.ask({ type: 'open', id: capture.id, file: capture.file, describeAs: description && description.id, coarse: true });
  // Cancelling ends the worker: the answer never comes.
  const opened = await Promise.race([answer, new Promise((resolve) => { capture.stopOpening = resolve; })]);
  $('.opening', capture.node).hidden = true;
  if (!opened || capture.removed) return;
  capture.opened = opened;
  if (opened.error || opened.status !== 0) {
    // Refused as a conversion refuses it, at once; its worker holds nothing.
    capture.worker.terminate();
    capture.worker = null;
    capture.plotter = null;
    if (opened.error) showRefusal(capture, { status: 9, sentence: opened.error });
    else showRefusal(capture, { status: opened.status, sentence: opened.reason });
    return;
  }
  if (opened.settingCount) showSettings(capture, opened.settingCount);
  capture.last = Math.max(1, opened.rows);
  capture.shown = opened.channels.map(() => true);
  capture.coarse = Boolean(opened.coarse);
  setUpPlot(capture);
  // The coarse view is asked for before the refining, which holds the worker.
  if (capture.coarse) {
    requestView(capture);
    refine(capture);
  }
}

// Reads every sample of a capture plotted coarse, then draws it exactly;
// a read that comes back short refuses the file as a conversion would.
async function refine(capture) {
  $('.refining', capture.node).hidden = false;
  const refined = await capture.plotter.ask({ type: 'refine', id: capture.id });
  if (capture.removed || !capture.plotter) return;
  $('.refining', capture.node).hidden = true;
  if (refined.error || refined.status !== 0) {
    $('.plot-area', capture.node).hidden = true;
    capture.worker.terminate();
    capture.worker = null;
    capture.plotter = null;
    showRefusal(capture, refined.error ? { status: 9, sentence: refined.error } : { status: refined.status, sentence: refined.reason });
    return;
  }
  refined.channels.forEach((channel, i) => Object.assign(capture.opened.channels[i], channel));
  capture.range = capture.opened.channels.map(laneScale);
  capture.coarse = false;
  requestView(capture);
}

// Stops opening a capture (it may be waiting its turn, or being opened).
function cancelOpening(capture) {
  const queued = waiting.indexOf(capture);
  if (queued >= 0) waiting.splice(queued, 1);
  if (capture.worker) capture.worker.terminate();
  capture.worker = null;
  if (capture.stopOpening) capture.stopOpening(null);
  $('.opening', capture.node).hidden = true;
  const result = $('.result', capture.node);
  result.replaceChildren(Object.assign(document.createElement('p'), { className: 'note not-opened', textContent: 'Not opened: cancelled.' }));
}

// Takes a file off the page: its worker ends and its result is released.
function removeCapture(capture) {
  capture.removed = true;
  if (capture.cancelRun) capture.cancelRun();
  cancelOpening(capture);
  releaseResult(capture);
  if (capture.observer) capture.observer.disconnect();
  capture.node.remove();
  captures.splice(captures.indexOf(capture), 1);
  $('#empty').hidden = captures.length > 0;
  updateOptions();
}

// The result's object URL goes when the result is replaced or its file
// removed, so that the browser frees the output it holds.
function releaseResult(capture) {
  if (!capture.url) return false;
  URL.revokeObjectURL(capture.url);
  capture.url = null;
  window.korvaneReleased = (window.korvaneReleased || 0) + 1;
  return true;
}

// The settings list, a page at a time: a file of many channels has a line
// per channel and field.
function showSettings(capture, count) {
  const list = $('.settings dl', capture.node);
  const more = $('.more', capture.node);
  let shown = 0;
  const page = async () => {
    more.disabled = true;
    const { lines } = await capture.plotter.ask({ type: 'settings', id: capture.id, from: shown, count: SETTINGS_PAGE });
    for (const [key, value] of lines) {
      list.append(Object.assign(document.createElement('dt'), { textContent: key }));
      list.append(Object.assign(document.createElement('dd'), { textContent: value }));
    }
    shown += lines.length;
    more.disabled = false;
    more.hidden = shown >= count;
    more.textContent = `Show more (${count - shown} of ${count} lines not shown)`;
  };
  more.addEventListener('click', page);
  page();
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
  capture.range = capture.opened.channels.map(laneScale);
  if (capture.opened.channels.length > TOGGLE_LIMIT) setUpPager(capture);
  else capture.opened.channels.forEach((channel, i) => {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', checked: true });
    box.dataset.channel = channel.name;
    box.addEventListener('change', () => { capture.shown[i] = box.checked; requestView(capture); });
    const swatch = Object.assign(document.createElement('span'), { className: 'swatch' });
    swatch.style.background = COLOURS[i % COLOURS.length];
    label.append(box, swatch, channel.name);
    toggles.append(label);
  });
  canvas.dataset.colours = capture.opened.channels.map((_, i) => COLOURS[i % COLOURS.length]).join(' ');
  attachPlotInput(capture, canvas);
  capture.observer = new ResizeObserver(() => requestView(capture));
  capture.observer.observe(canvas);
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => draw(capture));
  if (window.korvanePlotReady) window.korvanePlotReady(capture);  // measure.js
}

// Many channels: the lanes that fit, from a first channel the pager moves;
// the page holds the same few elements however many channels there are.
function setUpPager(capture) {
  const pager = $('.pager', capture.node);
  pager.hidden = false;
  const count = capture.opened.channels.length;
  const box = $('.lane-first', pager);
  box.max = String(count);
  const go = (first) => {
    capture.lane = Math.max(0, Math.min(count - 1, first));
    box.value = String(capture.lane + 1);
    requestView(capture);
  };
  $('.earlier', pager).addEventListener('click', () => go(capture.lane - lanesThatFit(capture)));
  $('.later', pager).addEventListener('click', () => go(capture.lane + lanesThatFit(capture)));
  box.addEventListener('change', () => go(Number(box.value) - 1 || 0));
}

function lanesThatFit(capture) {
  return Math.max(1, Math.floor($('.plot', capture.node).clientHeight / LANE_HEIGHT));
}

// The channels drawn, in order: the shown ones (every one a checkbox), or
// the lanes that fit from the pager's first channel.
function drawnChannels(capture) {
  const count = capture.opened.channels.length;
  if (count <= TOGGLE_LIMIT) return capture.shown.map((on, c) => (on ? c : -1)).filter((c) => c >= 0);
  const first = Math.min(capture.lane, count - 1);
  const list = [];
  for (let c = first; c < Math.min(count, first + lanesThatFit(capture)); c++) list.push(c);
  const pager = $('.pager', capture.node);
  $('.lanes', pager).textContent = `${capture.opened.channels[first].name}–${capture.opened.channels[list[list.length - 1]].name} of ${count} channels`;
  $('.earlier', pager).disabled = first === 0;
  $('.later', pager).disabled = first + list.length >= count;
  return list;
}

// Asks the channel's worker for the envelope of the shown range, one pair
// per column, of the channels drawn only.
async function requestView(capture) {
  if (!capture.plotter || capture.removed) return;
  const canvas = $('.plot', capture.node);
  const columns = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
  const ask = { first: capture.first, last: capture.last, columns, channels: drawnChannels(capture) };
  capture.pending = ask;
  const view = await capture.plotter.ask({ type: 'view', id: capture.id, ...ask });
  // A newer view was asked for: this one is drawn only if nothing is yet
  // (a first, coarse, plot while the worker refines).
  if (capture.pending !== ask && capture.view) return;
  capture.view = view;
  draw(capture);
}

// A channel's lane scale: its volts over the whole capture, with a margin;
// none when it has no finite volts (the lane says why).
function laneScale(channel) {
  if (!Number.isFinite(channel.low) || !Number.isFinite(channel.high)) return null;
  const margin = (channel.high - channel.low) * 0.08 || 0.5;
  const low = channel.low - margin, high = channel.high + margin;
  return Number.isFinite(low) && Number.isFinite(high) && high > low ? { low, high } : null;
}

// The lanes of the drawn channels, one above the other: [channel, place in
// the view, top, height].
function lanes(capture, height) {
  const drawn = capture.view ? capture.view.channels : [];
  const lane = height / Math.max(1, drawn.length);
  return drawn.map((c, i) => ({ channel: c, place: i, top: Math.round(i * lane), height: Math.round((i + 1) * lane) - Math.round(i * lane) }));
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
  const style = plotStyle();
  g.fillStyle = style.plot;
  g.fillRect(0, 0, width, height);
  g.strokeStyle = style.grid;
  g.lineWidth = 1;
  for (let i = 1; i < 10; i++) g.strokeRect(Math.round((width * i) / 10) + 0.5, -1, 0, height + 2);
  g.font = `${11 * devicePixelRatio}px system-ui, sans-serif`;
  const pad = 3 * devicePixelRatio;
  const notes = [];
  for (const { channel: c, place, top, height: h } of lanes(capture, height)) {
    if (top > 0) g.strokeRect(-1, top + 0.5, width + 2, 0);
    const channel = capture.opened.channels[c];
    const scale = capture.range[c];
    if (!scale) {
      // No axis is made up for a channel without finite volts: its lane says so.
      const why = channel.noVolts ? `no finite values: ${channel.noVolts}` : 'no samples';
      label(g, `${channel.name}  ${why}`, pad, top + pad, style);
      notes.push(`${channel.name}: ${why}`);
      continue;
    }
    const { low, high } = scale;
    const inner = Math.max(1, h - 2 * pad);
    const y = (v) => top + pad + ((high - v) / (high - low)) * (inner - 1);
    g.fillStyle = COLOURS[c % COLOURS.length];
    const base = place * width * 2;
    // Each column reaches to the one before it, so that a step between two
    // columns (a square wave's edge on their boundary) is drawn as a line.
    let before = null;
    for (let x = 0; x < width; x++) {
      let lo = view.envelope[base + 2 * x], hi = view.envelope[base + 2 * x + 1];
      if (!Number.isFinite(lo) || !Number.isFinite(hi)) { before = null; continue; }
      const own = [lo, hi];
      if (before) {
        if (lo > before[1]) lo = before[1];
        if (hi < before[0]) hi = before[0];
      }
      before = own;
      const y1 = Math.floor(y(hi));
      g.fillRect(x, y1, 1, Math.max(2, Math.ceil(y(lo)) - y1 + 1));
    }
    label(g, `${channel.name}  ${engineering(high, 'V')}`, pad, top + pad, style);
    if (h > 2 * 14 * devicePixelRatio) label(g, engineering(low, 'V'), pad, top + h - pad - 14 * devicePixelRatio, style);
  }
  // The lanes' notes as text too, for a screen reader and for tests.
  canvas.dataset.notes = notes.join('\n');
  // A coarse envelope is never shown as exact: the plot says so.
  if (capture.coarse) {
    const text = 'Coarse: refining…';
    label(g, text, width - g.measureText(text).width - 3 * pad, pad, style);
    canvas.dataset.coarse = '1';
  } else {
    delete canvas.dataset.coarse;
  }
  const rate = capture.opened.samplingFrequency;
  const at = (row) => (rate > 0 ? engineering(row / rate, 's') : `row ${Math.round(row)}`);
  const span = `${at(view.first)} … ${at(view.last)}`;
  label(g, span, width - g.measureText(span).width - 3 * pad, height - pad - 14 * devicePixelRatio, style);
  canvas.dataset.first = String(view.first);
  canvas.dataset.last = String(view.last);
  if (window.korvanePlotDrawn) window.korvanePlotDrawn(capture, g);  // measure.js
  canvas.dataset.drawn = String(Number(canvas.dataset.drawn || 0) + 1);
  window.korvaneFirstPlot = window.korvaneFirstPlot || performance.now();
  if (!capture.coarse) window.korvaneExactPlot = window.korvaneExactPlot || performance.now();
}

// The plot's colours, read once per draw.
function plotStyle() {
  const style = getComputedStyle(document.documentElement);
  return { plot: style.getPropertyValue('--plot'), grid: style.getPropertyValue('--grid'), muted: style.getPropertyValue('--muted') };
}

// A label on the plot, on the plot's own colour so that no trace hides it.
function label(g, text, x, y, style) {
  const h = 14 * devicePixelRatio;
  g.fillStyle = style.plot;
  g.globalAlpha = 0.8;
  g.fillRect(x - 2, y, g.measureText(text).width + 4, h);
  g.globalAlpha = 1;
  g.fillStyle = style.muted;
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
  canvas.addEventListener('pointerleave', () => {
    capture.readoutAsked = null;
    const element = $('.readout', capture.node);
    element.innerHTML = '&nbsp;';
    for (const key of ['row', 'channel', 'volts']) delete element.dataset[key];
  });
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

// The time and row under the pointer, and the value of the sample there of
// the lane's channel, read from the file by the capture's worker.
async function readout(capture, f, event) {
  const canvas = $('.plot', capture.node);
  const box = canvas.getBoundingClientRect();
  const row = Math.floor(capture.first + f * (capture.last - capture.first));
  const rate = capture.opened.samplingFrequency;
  const time = rate > 0 ? engineering(row / rate, 's') : '—';
  const text = `t = ${time}   row ${row}`;
  const element = $('.readout', capture.node);
  const yPixel = ((event.clientY - box.top) / box.height) * canvas.height;
  const lane = capture.range && lanes(capture, canvas.height).find((l) => yPixel >= l.top && yPixel < l.top + l.height);
  const asked = { row, channel: lane ? lane.channel : -1 };
  capture.readoutAsked = asked;
  if (!lane || !capture.plotter) {
    element.textContent = text;
    element.dataset.row = String(row);
    delete element.dataset.channel;
    delete element.dataset.volts;
    return;
  }
  const { volts } = await capture.plotter.ask({ type: 'sample', id: capture.id, row, channel: lane.channel });
  if (capture.readoutAsked !== asked) return;  // the pointer has moved on
  const name = capture.opened.channels[lane.channel].name;
  const value = volts === null || volts === undefined || !Number.isFinite(volts) ? 'no value' : engineering(volts, 'V');
  element.textContent = `${text}   ${name} ${value}`;
  element.dataset.row = String(row);
  element.dataset.channel = name;
  element.dataset.volts = String(volts);
}

// ---- Converting ---------------------------------------------------------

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
  converting = true;
  $('#convert').disabled = true;
  try {
    for (const capture of [...captures]) {
      if (capture.running || capture.removed) continue;
      try {
        await convertOne(capture, choice, direct);
      } catch (e) {
        // Whatever went wrong stays with its file; the others still run.
        capture.running = false;
        $('.progress', capture.node).hidden = true;
        say(capture, 'failed', `Not converted: ${e && e.message ? e.message : e}`);
      }
    }
  } finally {
    converting = false;
    $('#convert').disabled = captures.length === 0;
  }
}

// A line in the file's result: its class says what kind.
function say(capture, className, text) {
  const p = Object.assign(document.createElement('p'), { className, textContent: text });
  $('.result', capture.node).append(p);
  return p;
}

// The file the output goes to, picked by the user: its writable, or null
// with the reason said (the dialog dismissed, or the file refused).
async function pickOutputFile(capture, choice) {
  const name = expectedName(capture.file.name, choice.format);
  try {
    const handle = await showSaveFilePicker({ suggestedName: name });
    return await handle.createWritable();
  } catch (e) {
    if (e && e.name === 'AbortError') say(capture, 'note not-saved', `Not converted: the save dialog for ${name} was dismissed.`);
    else say(capture, 'failed', `Not converted: ${name} could not be opened for writing (${e && e.message ? e.message : e}).`);
    return null;
  }
}

async function convertOne(capture, choice, direct) {
  const result = $('.result', capture.node);
  const bar = $('.progress', capture.node);
  const progress = $('progress', bar);
  // The result this run replaces is released first.
  const released = releaseResult(capture);
  result.replaceChildren();
  if (released) say(capture, 'note released', 'The earlier result was released.');
  progress.value = 0;
  let writable = null;
  if (direct) {
    writable = await pickOutputFile(capture, choice);
    if (!writable) return;
  }
  bar.hidden = false;
  capture.running = true;
  const started = performance.now();
  const count = pieceCount(capture, choice);
  if (count > 1) {
    const pooled = await convertPooled(capture, choice, count, bar, progress, writable);
    bar.hidden = true;
    capture.running = false;
    capture.cancelRun = null;
    const { done, writeFailed } = writable ? await finishFile(writable, pooled.done, pooled.writeFailed) : pooled;
    showResult(capture, choice, done, pooled.parts.flat(), pooled.held, writable, writeFailed, performance.now() - started, count);
    return;
  }
  const pieces = [];
  let held = 0;
  // Writes go to the file one after the other; the first failure stops the
  // run, and no later piece is written.
  let written = Promise.resolve();
  let writeFailed = null;
  let stopped = false;
  const worker = startWorker();
  // Cancel ends the run while the job runs or while its last pieces are
  // still being written to the file.
  let cancel;
  const cancelled = new Promise((resolve) => { cancel = resolve; });
  $('.cancel', bar).onclick = () => { stopped = true; worker.terminate(); cancel({ cancelled: true }); };
  capture.cancelRun = $('.cancel', bar).onclick;
  const ended = new Promise((resolve) => {
    const stop = (why) => { stopped = true; worker.terminate(); resolve(why); };
    const channel = new Channel(worker, (m) => {
      if (m.type === 'progress') progress.value += 1;
      if (m.type !== 'piece') return;
      if (writable) {
        written = written.then(() => (stopped ? null : writable.write(m.piece))).catch((e) => {
          if (!writeFailed) { writeFailed = e; stop({ writeFailed: true }); }
        });
      } else {
        pieces.push(m.piece);
        held += m.piece.length;
        // The bound is checked before the run from the output's least size;
        // an output that grows past it anyway is stopped, not held.
        if (held > HELD_LIMIT) { pieces.length = 0; stop({ tooLargeWhileRunning: true }); }
      }
    });
    // A download is held in memory: the core refuses one larger than that
    // before it starts. A file takes any size.
    channel.ask({ type: 'convert', id: capture.id, file: capture.file, choice: { ...choice, held: writable ? 0 : HELD_LIMIT } }).then(resolve);
  });
  let done = await Promise.race([ended, cancelled]);
  worker.terminate();
  if (writable && !done.cancelled) {
    const flushed = await Promise.race([written.then(() => null), cancelled]);
    if (flushed) done = flushed;
  }
  bar.hidden = true;
  capture.running = false;
  capture.cancelRun = null;
  if (writable) ({ done, writeFailed } = await finishFile(writable, done, writeFailed));
  showResult(capture, choice, done, pieces, held, writable, writeFailed, performance.now() - started, 1);
}

// Commits a file written whole; anything but a whole output is thrown
// away, and the file is left as it was.
async function finishFile(writable, done, writeFailed) {
  if (writeFailed) done = { writeFailed: true };
  if (done.converted) {
    try {
      await writable.close();
    } catch (e) {
      writeFailed = e;
      done = { writeFailed: true };
    }
  }
  if (!done.converted) await writable.abort().catch(() => {});
  return { done, writeFailed };
}

// How many workers convert a capture: one, unless its rows are independent
// and many.
function pieceCount(capture, choice) {
  if (!SPLIT_FORMATS.includes(choice.format) || choice.from || choice.to || choice.every || choice.rows) return 1;
  const rows = capture.opened ? capture.opened.rows : 0;
  return Math.max(1, Math.min(POOL_SIZE, POOL_FORCED ? rows : Math.floor(rows / PIECE_ROWS)));
}

// Converts a capture with `count` workers, each a window of its rows, after
// one check of the whole output (the choices, and its least size against
// what the page can hold). The parts come back in the order of the rows.
// To a file (`writable`), each worker first sends its piece's exact bytes;
// its pieces are written where they go as they come, once the bytes of the
// windows before it are known, and none is held.
async function convertPooled(capture, choice, count, bar, progress, writable) {
  const workers = [];
  let cancel;
  const cancelled = new Promise((resolve) => { cancel = resolve; });
  // Once the workers are ended their messages are not looked at; once the
  // run is given up no write asked for is made.
  let ended = false;
  let givenUp = false;
  const stopAll = () => { ended = true; workers.forEach((w) => w.terminate()); };
  const giveUp = (why) => { givenUp = true; stopAll(); cancel(why); };
  $('.cancel', bar).onclick = () => giveUp({ cancelled: true });
  capture.cancelRun = $('.cancel', bar).onclick;
  const ask = (worker, message, onOther) => new Channel(worker, onOther).ask({ type: 'convert', id: capture.id, file: capture.file, ...message });
  const checker = startWorker();
  workers.push(checker);
  const limit = writable ? 0 : HELD_LIMIT;
  const checked = await Promise.race([ask(checker, { choice: { ...choice, held: limit, checkOnly: true } }), cancelled]);
  checker.terminate();
  const parts = Array.from({ length: count }, () => []);
  let held = 0;
  if (checked.error) return { done: { status: 9, sentence: checked.error }, parts, held };
  if (!checked.checked) return { done: checked, parts, held };
  const rows = capture.opened.rows;
  // Writing to the file: each window's bytes, where it starts, what it has
  // written, and its pieces that came before their place was known.
  const sizes = new Array(count).fill(null);
  const starts = [0];
  const wrote = new Array(count).fill(0);
  const early = Array.from({ length: count }, () => []);
  let written = Promise.resolve();
  let writeFailed = null;
  const put = (k, m) => {
    wrote[k] += m.piece.length;
    const at = { type: 'write', position: starts[k] + m.at, data: m.piece };
    written = written.then(() => (givenUp ? null : writable.write(at))).catch((e) => {
      if (!writeFailed) { writeFailed = e; giveUp({ writeFailed: true }); }
    });
  };
  const place = () => {
    for (let k = 0; k < count && starts[k] !== undefined; k++) {
      early[k].splice(0).forEach((m) => put(k, m));
      if (sizes[k] !== null && starts[k + 1] === undefined) starts[k + 1] = starts[k] + sizes[k];
    }
  };
  const runs = [];
  for (let k = 0; k < count; k++) {
    const worker = startWorker();
    workers.push(worker);
    const span = { first: Math.floor((rows * k) / count), last: Math.floor((rows * (k + 1)) / count), total: rows, rowsOnly: k > 0, placed: Boolean(writable) };
    runs.push(ask(worker, { choice: { ...choice, held: 0 }, window: span }, (m) => {
      if (ended) return;
      if (m.type === 'progress') progress.value += 1;
      if (m.type === 'size') { sizes[k] = m.bytes; place(); }
      if (m.type !== 'piece') return;
      if (writable) {
        if (starts[k] === undefined) early[k].push(m);
        else put(k, m);
        return;
      }
      parts[k].push(m.piece);
      held += m.piece.length;
      if (held > HELD_LIMIT) giveUp({ tooLargeWhileRunning: true });
    }));
  }
  const joined = Promise.all(runs).then((results) => {
    // A piece refused says why the whole was (they are refused alike).
    const failed = results.find((r) => r.error || !r.converted);
    if (failed) return failed.error ? { status: 9, sentence: failed.error } : failed;
    const bytes = writable ? wrote.reduce((n, b) => n + b, 0) : held;
    // Every window wrote the bytes it measured, so that the pieces tile the file.
    if (writable && wrote.some((b, k) => b !== sizes[k])) return { status: 9, sentence: 'the pieces did not fill the bytes measured for them' };
    return { ...results[0], rows: results.reduce((n, r) => n + r.rows, 0), bytes };
  });
  let done = await Promise.race([joined, cancelled]);
  stopAll();
  if (writable && done.converted) {
    // The writes asked for land before the file is committed.
    const flushed = await Promise.race([written.then(() => null), cancelled]);
    if (flushed) done = flushed;
  }
  if (done.tooLargeWhileRunning || done.cancelled || !done.converted) parts.length = 0;
  return { done, parts, held, writeFailed };
}

// The run's result on the page: the download (or the file saved), or why not.
function showResult(capture, choice, done, pieces, held, writable, writeFailed, wallMs, workers) {
  const result = $('.result', capture.node);
  if (capture.removed) return;  // nothing is kept for a file taken off the page
  const name = expectedName(capture.file.name, choice.format);
  if (done.writeFailed) {
    say(capture, 'failed', `Writing ${name} failed: ${writeFailed && writeFailed.message ? writeFailed.message : writeFailed}; nothing was saved.`);
    return;
  }
  if (done.cancelled) {
    result.append('Cancelled.');
    return;
  }
  if (done.tooLargeWhileRunning) {
    say(capture, 'too-large', `Stopped: the output passed ${engineering(HELD_LIMIT, 'B')}, more than this page can hold in memory. ${largeAdvice()}`);
    return;
  }
  if (done.tooLarge) {
    say(capture, 'too-large', `Not converted: ${done.sentence}. ${largeAdvice()}`);
    return;
  }
  if (done.usage) {
    say(capture, 'usage', done.sentence);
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
  a.dataset.ms = String(Math.round(workers > 1 ? wallMs : done.ms));
  a.dataset.wallMs = String(Math.round(wallMs));
  a.dataset.workers = String(workers);
  if (writable) {
    a.textContent = `Saved ${done.outputName}`;
    a.removeAttribute('download');
  } else {
    capture.url = URL.createObjectURL(new Blob(pieces, { type: MIME[choice.format] || 'application/octet-stream' }));
    a.href = capture.url;
  }
  const info = document.createElement('span');
  info.className = 'note';
  const seconds = (workers > 1 ? wallMs : done.ms) / 1000;
  info.textContent = `${done.rows} rows, ${engineering(done.bytes, 'B')} in ${seconds.toFixed(2)} s` + (workers > 1 ? ` by ${workers} workers` : '');
  result.append(a, info);
  if (held > 1.5 * 2 ** 30 && !writable) say(capture, 'note', `This result is large for the browser to hold in memory; ${largeAdvice()}`);
}

function largeAdvice() {
  return 'showSaveFilePicker' in window ? 'Tick "Save straight to files" to write it to disk as it is made, or choose fewer rows.'
                                         : 'Choose fewer rows, or convert it with wfm2csv, which converts captures of any size.';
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
