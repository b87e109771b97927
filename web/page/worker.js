// The page's worker: the core (korvane-core.js, bundled before this file)
// opens captures for their plot and converts them. Input files are mounted
// with WORKERFS, which reads them in blocks through File.slice; every piece
// the job writes to the output device goes to the page as it is written.
'use strict';

let current = 0;  // the id of the file being converted
// Where the output device's pieces go: to the page, unless collected here.
let sink = (piece) => postMessage({ type: 'piece', id: current, piece }, [piece.buffer]);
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

const handlers = {
  formats(core) {
    return { formats: core.formats() };
  },
  open(core, m) {
    const path = mount(core, m.id, m.file);
    const started = performance.now();
    const capture = core.openCapture(m.id, path);
    capture.openMs = performance.now() - started;
    if (capture.status === 0 && m.describeAs) capture.description = describe(core, path, m.describeAs);
    return capture;
  },
  view(core, m) {
    const envelope = core.viewCapture(m.id, m.first, m.last, m.columns);
    return { envelope, first: m.first, last: m.last, columns: m.columns };
  },
  measure(core, m) {
    return { measured: core.measure(mount(core, m.id, m.file), m.first, m.last) };
  },
  close(core, m) {
    core.closeCapture(m.id);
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
