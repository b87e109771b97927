// The page's worker: the core (korvane-core.js, bundled before this file)
// opens captures for their plot and converts them. Input files are mounted
// with WORKERFS, which reads them in blocks through File.slice; every piece
// the job writes to the output device goes to the page as it is written.
'use strict';

let current = 0;  // the id of the file being converted
// Where the output device's pieces go: to the page, unless collected here.
let sink = (piece) => postMessage({ type: 'piece', id: current, piece }, [piece.buffer]);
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

function chunkOf(node, index) {
  const key = `${node.id}:${index}`;
  let bytes = chunks.get(key);
  if (bytes) {
    chunks.delete(key);
  } else {
    reader = reader || new FileReaderSync();
    const blob = node.contents;
    bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(index * CHUNK, Math.min(blob.size, (index + 1) * CHUNK))));
    if (chunks.size >= CHUNKS) chunks.delete(chunks.keys().next().value);
  }
  chunks.set(key, bytes);
  return bytes;
}

function readThroughChunks(stream, buffer, offset, length, position) {
  const end = Math.min(stream.node.contents.size, position + length);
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

const handlers = {
  formats(core) {
    return { formats: core.formats() };
  },
  open(core, m) {
    const path = mount(core, m.id, m.file);
    const started = performance.now();
    const capture = core.openCapture(m.id, path);
    capture.openMs = performance.now() - started;
    if (capture.status === 0 && m.describeAs) {
      const lines = settingLines(describe(core, path, m.describeAs));
      settingsOf.set(m.id, lines);
      capture.settingCount = lines.length;
    }
    return capture;
  },
  settings(core, m) {
    return { lines: (settingsOf.get(m.id) || []).slice(m.from, m.from + m.count) };
  },
  view(core, m) {
    const envelope = core.viewCapture(m.id, m.first, m.last, m.columns, m.channels);
    return { envelope, first: m.first, last: m.last, columns: m.columns, channels: m.channels };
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
    const started = performance.now();
    const result = core.convert(path, '/dev/korvane-out', m.choice);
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
