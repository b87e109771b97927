// The page's worker: the core (korvane-core.js, bundled before this file)
// opens captures for their plot and converts them. Input files are mounted
// with WORKERFS, which reads them in blocks through File.slice; every piece
// the job writes to the output device goes to the page as it is written.
'use strict';

let current = 0;  // the id of the file being converted
let sent = 0;  // bytes of the conversion sent to the page so far
// Where the output device's pieces go: to the page, unless collected here.
// Each says where it starts in what this worker sends (`at`).
let sink = (piece) => {
  const at = sent;
  sent += piece.length;  // before the piece is handed over, which empties it here
  postMessage({ type: 'piece', id: current, piece, at }, [piece.buffer]);
};
// The core's loader would fetch its embedded module (a data: URL) before
// decoding it itself, and the page's policy lets nothing be fetched from
// data: URLs: the loader is started without fetch, so that it reads the
// module from its own text at once.
const fetchOfWorker = self.fetch;
self.fetch = undefined;
const ready = KorvaneCore({
  onProgress() { postMessage({ type: 'progress', id: current }); },
}).then((core) => {
  const FS = core.FS;
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    write(stream, buffer, offset, length) {
      const piece = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice();
      sink(piece);
      return length;
    },
  });
  FS.filesystems.WORKERFS.stream_ops.read = readThroughChunks;
  FS.mkdir('/in');
  FS.mkdev('/dev/korvane-out', device);
  return core;
});
self.fetch = fetchOfWorker;

// Each FileReaderSync read of a picked file costs milliseconds however small
// it is, and the job reads every channel block by block: reads are served
// from a few large chunks of the file, read once each (least recently used
// goes first).
const CHUNK = 4 << 20;
const CHUNKS = 12;
const chunks = new Map();  // "node id:index" -> bytes, in order of use
let reader = null;

// Each read of the file is a new buffer, outside the JavaScript heap. The
// collector frees those no longer used when the worker's own heap fills,
// which the core, running in WebAssembly, hardly makes it do: a pass over a
// capture of gigabytes left most of the file's buffers in memory. Each read
// therefore also fills the heap with a little garbage of its own.
let litter = null;
function readBlob(blob) {
  reader = reader || new FileReaderSync();
  const bytes = new Uint8Array(reader.readAsArrayBuffer(blob));
  litter = new Array(1 << 16).fill(0);
  return bytes;
}

function chunkOf(node, index) {
  const key = `${node.id}:${index}`;
  let bytes = chunks.get(key);
  if (bytes) {
    chunks.delete(key);
  } else {
    const blob = node.contents;
    bytes = readBlob(blob.slice(index * CHUNK, Math.min(blob.size, (index + 1) * CHUNK)));
    if (chunks.size >= CHUNKS) chunks.delete(chunks.keys().next().value);
  }
  chunks.set(key, bytes);
  return bytes;
}

let directReads = false;

function readThroughChunks(stream, buffer, offset, length, position) {
  const end = Math.min(stream.node.contents.size, position + length);
  // Straight from a file larger than the chunks can hold: a small one is
  // read whole through them at no more cost.
  if (directReads && end > position && stream.node.contents.size > CHUNK * CHUNKS) {
    const bytes = readBlob(stream.node.contents.slice(position, end));
    buffer.set(bytes, offset);
    return bytes.length;
  }
  let at = position;
  while (at < end) {
    const index = Math.floor(at / CHUNK);
    const bytes = chunkOf(stream.node, index);
    const from = at - index * CHUNK;
    const n = Math.min(bytes.length - from, end - at);
    if (n <= 0) break;
    buffer.set(bytes.subarray(from, from + n), offset + (at - position));
    at += n;
  }
  return at - position;
}

// The file's path in the worker: /in/ID/NAME, mounted once.
function mount(core, id, file) {
  const dir = `/in/${id}`;
  if (!core.FS.analyzePath(dir).exists) {
    core.FS.mkdir(dir);
    core.FS.mount(core.FS.filesystems.WORKERFS, { files: [file] }, dir);
  }
  return `${dir}/${file.name}`;
}

// A description of the capture (the JSON format), collected in the worker.
function describe(core, path, format) {
  const pieces = [];
  const toPage = sink;
  sink = (piece) => pieces.push(piece);
  try {
    core.convert(path, '/dev/korvane-out', { format });
  } finally {
    sink = toPage;
  }
  const decoder = new TextDecoder();
  return pieces.map((p) => decoder.decode(p, { stream: true })).join('') + decoder.decode();
}

// The capture's settings as [name, value] lines, kept here: the page asks
// for them a page at a time, so that a file of thousands of channels never
// puts its whole list on the page at once.
const settingsOf = new Map();

function settingLines(text) {
  const lines = [];
  let description;
  try { description = JSON.parse(text); } catch { return lines; }
  const add = (key, value) => {
    if (value === null || typeof value === 'object') return;
    lines.push([key, String(value)]);
  };
  const walk = (object, prefix) => {
    for (const [key, value] of Object.entries(object)) {
      if (Array.isArray(value)) value.forEach((v, i) => (typeof v === 'object' ? walk(v, `${prefix}${key}[${i}].`) : add(`${prefix}${key}[${i}]`, v)));
      else if (value && typeof value === 'object') walk(value, `${prefix}${key}.`);
      else add(prefix + key, value);
    }
  };
  walk(description, '');
  return lines;
}

// One of a pool's pieces: rows [first, last) of the capture, as wfm2csv
// --from FIRSTr --to LASTr writes them, and without what comes before the
// rows when `rowsOnly` (every piece but the first): the page joins the
// pieces into the bytes of the whole conversion. Only formats whose rows are
// independent are split: CSV, whose text before the rows is a number of
// lines (learnt from the same conversion of one row), and npy, whose header
// says its own length.
//
// With `placed` (the pool writes to a file, each piece at its place) the
// worker first sends the exact bytes of its piece ({type: 'size'}), before
// any of them: the page places each worker's bytes after those of the
// windows before it.
function convertWindow(core, path, choice, { first, last, total, rowsOnly, placed }) {
  // The ends of the capture are the boxes left empty, as for one worker.
  const windowed = { ...choice, from: first > 0 ? `${first}r` : '', to: last < total ? `${last}r` : '' };
  if (placed) {
    const bytes = windowBytes(core, path, choice, windowed, { first, last, rowsOnly });
    if (typeof bytes !== 'number') return bytes;
    postMessage({ type: 'size', id: current, bytes });
  }
  let skip;
  if (!rowsOnly && choice.format === 'npy') {
    skip = npyShapeWriter(total);
  } else if (!rowsOnly) {
    return core.convert(path, '/dev/korvane-out', windowed);
  } else if (choice.format === 'npy') {
    skip = npyHeaderSkipper();
  } else {
    const { trial, pieces } = convertFirstRow(core, path, choice, first);
    if (!trial.converted) return trial;
    let lines = 0;
    for (const p of pieces) for (const byte of p) if (byte === 10) lines += 1;
    skip = lineSkipper(lines - Number(trial.rows));
  }
  const toPage = sink;
  sink = (piece) => {
    const rest = skip(piece);
    if (rest && rest.length) toPage(rest);
  };
  try {
    return core.convert(path, '/dev/korvane-out', windowed);
  } finally {
    sink = toPage;
  }
}

// The bytes a window's worker sends: a CSV's as the core measures them (its
// rows' only, but for the first window); an npy's from the bytes of one of
// its rows, all of a length (learnt from the conversion of one row), and the
// header for the first window. The outcome of a measure that fails instead.
function windowBytes(core, path, choice, windowed, { first, last, rowsOnly }) {
  if (choice.format === 'csv') {
    const measured = core.convert(path, '/dev/korvane-out', { ...windowed, measureCsv: true });
    if (!measured.measured) return measured;
    return rowsOnly ? measured.total - measured.head : measured.total;
  }
  const { trial, pieces } = convertFirstRow(core, path, choice, first);
  if (!trial.converted) return trial;
  const joined = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  pieces.reduce((at, p) => { joined.set(p, at); return at + p.length; }, 0);
  const view = new DataView(joined.buffer);
  const header = joined[6] === 1 ? 10 + view.getUint16(8, true) : 12 + view.getUint32(8, true);
  const rowBytes = joined.length - header;
  return (rowsOnly ? 0 : header) + (last - first) * rowBytes;
}

// The conversion of the window's first row alone, its pieces kept here
// rather than sent: what the window's head and one row's bytes are.
function convertFirstRow(core, path, choice, first) {
  const pieces = [];
  const toPage = sink;
  sink = (piece) => pieces.push(piece);
  try {
    const trial = core.convert(path, '/dev/korvane-out', { ...choice, from: `${first}r`, to: `${first + 1}r` });
    return { trial, pieces };
  } finally {
    sink = toPage;
  }
}

// Drops the first `count` lines of a stream of pieces; what follows passes.
function lineSkipper(count) {
  let left = count;
  return (piece) => {
    let at = 0;
    while (left > 0 && at < piece.length) {
      const end = piece.indexOf(10, at);
      if (end < 0) return null;
      at = end + 1;
      left -= 1;
    }
    return left > 0 ? null : piece.subarray(at);
  };
}

// The first piece's npy header says the whole capture's rows: the header
// leaves room for the rows to grow (spaces after the dict), so the count is
// put in their place and the header keeps its length.
function npyShapeWriter(total) {
  let head = new Uint8Array(0);
  let done = false;
  return (piece) => {
    if (done) return piece;
    const joined = new Uint8Array(head.length + piece.length);
    joined.set(head);
    joined.set(piece, head.length);
    if (joined.length < 12) { head = joined; return null; }
    const view = new DataView(joined.buffer, joined.byteOffset, joined.byteLength);
    const start = joined[6] === 1 ? 10 : 12;
    const end = start + (joined[6] === 1 ? view.getUint16(8, true) : view.getUint32(8, true));
    if (joined.length < end) { head = joined; return null; }
    done = true;
    const text = new TextDecoder('latin1').decode(joined.subarray(start, end));
    const rewritten = text.replace(/'shape': \((\d+),([^)]*\), \})( *)/, (all, rows, rest, spaces) => {
      const grown = String(total).length - rows.length;
      return `'shape': (${total},${rest}` + ' '.repeat(Math.max(0, spaces.length - grown));
    });
    const header = Uint8Array.from(rewritten, (c) => c.charCodeAt(0));
    const out = new Uint8Array(joined.length - (end - start) + header.length);
    out.set(joined.subarray(0, start));
    out.set(header, start);
    out.set(joined.subarray(end), start + header.length);
    return out;
  };
}

// Drops an npy header (its length is in its first 12 bytes); what follows passes.
function npyHeaderSkipper() {
  let head = new Uint8Array(0);
  let left = -1;  // bytes of the header still to drop, once known
  return (piece) => {
    if (left < 0) {
      const joined = new Uint8Array(head.length + piece.length);
      joined.set(head);
      joined.set(piece, head.length);
      if (joined.length < 12) { head = joined; return null; }
      const view = new DataView(joined.buffer, joined.byteOffset, joined.byteLength);
      left = joined[6] === 1 ? 10 + view.getUint16(8, true) : 12 + view.getUint32(8, true);
      piece = joined;
    }
    const n = Math.min(left, piece.length);
    left -= n;
    return piece.subarray(n);
  };
}

const handlers = {
  formats(core) {
    return { formats: core.formats() };
  },
  open(core, m) {
    const path = mount(core, m.id, m.file);
    const started = performance.now();
    // A coarse summary reads a few blocks of each channel: straight from
    // the file, not through the chunks (which would read it all).
    directReads = Boolean(m.coarse);
    let capture;
    try {
      capture = core.openCapture(m.id, path, Boolean(m.coarse));
    } finally {
      directReads = false;
    }
    capture.openMs = performance.now() - started;
    if (capture.status === 0 && m.describeAs) {
      const lines = settingLines(describe(core, path, m.describeAs));
      settingsOf.set(m.id, lines);
      capture.settingCount = lines.length;
    }
    return capture;
  },
  refine(core, m) {
    return core.refineCapture(m.id);
  },
  settings(core, m) {
    return { lines: (settingsOf.get(m.id) || []).slice(m.from, m.from + m.count) };
  },
  view(core, m) {
    const envelope = core.viewCapture(m.id, m.first, m.last, m.columns, m.channels);
    return { envelope, first: m.first, last: m.last, columns: m.columns, channels: m.channels };
  },
  sample(core, m) {
    return { volts: core.sampleAt(m.id, m.row, m.channel) };
  },
  measure(core, m) {
    return { measured: core.measure(mount(core, m.id, m.file), m.first, m.last) };
  },
  close(core, m) {
    core.closeCapture(m.id);
    settingsOf.delete(m.id);
    return {};
  },
  convert(core, m) {
    const path = mount(core, m.id, m.file);
    current = m.id;
    sent = 0;
    const started = performance.now();
    let result;
    if (m.window) {
      result = convertWindow(core, path, m.choice, m.window);
    } else {
      result = core.convert(path, '/dev/korvane-out', m.choice);
    }
    result.ms = performance.now() - started;
    return result;
  },
};

onmessage = async (event) => {
  const m = event.data;
  const core = await ready;
  try {
    postMessage({ type: m.type, id: m.id, seq: m.seq, ...handlers[m.type](core, m) });
  } catch (e) {
    postMessage({ type: m.type, id: m.id, seq: m.seq, error: String(e) });
  }
};
