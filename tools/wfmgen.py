#!/usr/bin/env python3
"""Writes waveform files (.wfm/.bin) for tests, samples and benchmarks.

Layout written: a 424-byte header ("WFM\\0", text slots, doubles, int32, all
little-endian), one 120-byte record per channel, then each channel's 8-bit
sample bytes, channel after channel, where the records say.

A file is described by command-line options, a JSON description (--json), or
both (options override the JSON). Examples:

  wfmgen.py out.wfm --channels 4 --length 10000 --shape sine,square,noise,ramp
  wfmgen.py big.wfm --channels 1 --length 100000000 --shape noise --seed 7
  wfmgen.py bad.wfm --fault bad-magic
  wfmgen.py cut.wfm --length 5000 --fault data-past-end
  wfmgen.py odd.wfm --json description.json

JSON description (every key optional):

  {"channels": 2, "length": [1000, 500], "seed": 3,
   "header": {"deviceName": "Tessal T4", "samplingFrequency": 1e9},
   "channel": [{"shape": "sine", "scale": 0.5, "cycles": 4},
               {"shape": "square", "offset": 0.1}],
   "faults": ["data-past-end"]}

A comma list that starts with a minus sign is given with "=":
--offset=-0.5,0.1 (a single value may stand apart: --offset -0.5).

Layout: --shared-data makes every record point at one region, the samples of
the first channel, written once (a small file of many long channels: what a
crafted file would do to make a converter's output, and its memory, grow).

Faults: empty, bad-magic, lower-magic, truncate-header, truncate-records,
no-data, data-past-end, offset-past-end, count=N (channelCount written as N
while the real records follow), truncate=N (cut the file to N bytes),
claim=N (the first record's dataLength written as N while the file holds its
real samples: a few hundred bytes claiming gigabytes).

Only the standard library; samples are built as whole byte strings (a period
tiled, or random bytes mapped through a table) and written in chunks, so a
hundred million samples take seconds.
"""

import argparse
import json
import math
import os
import random
import struct
import sys

HEADER_SIZE = 424
CHANNEL_SIZE = 120
CHUNK = 1 << 22  # bytes per write
SHAPES = ("sine", "square", "ramp", "noise", "const")

HEADER_DEFAULTS = {
    "magic": "WFM",
    "deviceName": "Tessal TDS2104",
    "firmwareVersion": "V1.2.3 build 2024-05-17",
    "dataFormat": "8-bit unsigned",
    "horizontalDivision": 0.001,
    "horizontalOffset": 0.0,
    "dataStartTime": 0.0,
    "acquisitionMode": 0,
    "samplingFrequency": 1e9,
    "triggerMode": 0,
    "triggerSource": 0,
    "triggerType": "Edge",
}

CHANNEL_DEFAULTS = {
    "index": None,  # defaults to the channel's position
    "coupleMode": 0,
    "bandwidthLimit": 0,
    "probeType": 0,
    "reversed": 0,
    "probeAttenuation": 10.0,
    "scale": 1.0,  # verticalDivision, V/div
    "offset": 0.0,  # verticalOffset, V
    "shape": "sine",
    "cycles": 5.0,  # periods over the channel's length
    "duty": 0.5,  # the share of a square's period at its high level
    "amplitude": 80,  # codes either side of 128
    "center": 128,
    "seed": None,  # defaults to the file's seed + the channel's position
}


# ---------------------------------------------------------------- records


def _slot(text, width):
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    return data[:width].ljust(width, b"\0")


def encode_header(h, channel_count):
    magic = h["magic"]
    magic = magic.encode("latin-1") if isinstance(magic, str) else bytes(magic)
    out = bytearray(HEADER_SIZE)
    out[0:4] = magic[:4].ljust(4, b"\0")
    out[4:68] = _slot(h["deviceName"], 64)
    out[68:196] = _slot(h["firmwareVersion"], 128)
    out[196:240] = _slot(h["dataFormat"], 44)
    struct.pack_into("<ddd", out, 240, h["horizontalDivision"], h["horizontalOffset"],
                     h["dataStartTime"])
    struct.pack_into("<i", out, 264, h["acquisitionMode"])
    struct.pack_into("<d", out, 272, h["samplingFrequency"])
    struct.pack_into("<ii", out, 280, h["triggerMode"], h["triggerSource"])
    out[288:352] = _slot(h["triggerType"], 64)
    struct.pack_into("<i", out, 352, channel_count)
    return bytes(out)


def encode_channel(c, position, length, offset):
    out = bytearray(CHANNEL_SIZE)
    index = position if c["index"] is None else c["index"]
    struct.pack_into("<iiiii", out, 0, index, c["coupleMode"], c["bandwidthLimit"],
                     c["probeType"], c["reversed"])
    struct.pack_into("<ddd", out, 24, c["probeAttenuation"], c["scale"], c["offset"])
    struct.pack_into("<II", out, 48, length & 0xFFFFFFFF, offset & 0xFFFFFFFF)
    return bytes(out)


# ---------------------------------------------------------------- samples


def _clamp(v):
    return max(0, min(255, int(round(v))))


def _period(c, length):
    if length <= 0:
        return 1
    cycles = float(c["cycles"])
    return max(2, int(round(length / cycles))) if cycles > 0 else length


def _one_period(c, period):
    """One period of a periodic shape, as bytes."""
    shape, amp, mid = c["shape"], float(c["amplitude"]), float(c["center"])
    if shape == "sine":
        return bytes(_clamp(mid + amp * math.sin(2 * math.pi * i / period)) for i in range(period))
    if shape == "square":
        half = period // 2 if float(c["duty"]) == 0.5 else int(round(period * float(c["duty"])))
        return bytes([_clamp(mid + amp)]) * half + bytes([_clamp(mid - amp)]) * (period - half)
    if shape == "ramp":
        return bytes(_clamp(mid - amp + 2 * amp * i / max(1, period - 1)) for i in range(period))
    if shape == "const":
        return bytes([_clamp(mid)])
    raise ValueError("unknown shape %r (one of %s)" % (shape, ", ".join(SHAPES)))


def _noise_table(c):
    """Maps a uniform random byte into mid +- amplitude."""
    amp, mid = int(c["amplitude"]), int(c["center"])
    lo, hi = _clamp(mid - amp), _clamp(mid + amp)
    return bytes(lo + (b * (hi - lo + 1)) // 256 for b in range(256))


def sample_chunks(c, length):
    """Yields the channel's sample bytes in chunks of at most CHUNK bytes."""
    if length <= 0:
        return
    if c["shape"] == "noise":
        rng = random.Random(c["seed"])
        table = _noise_table(c)
        left = length
        while left:
            n = min(CHUNK, left)
            yield rng.randbytes(n).translate(table)
            left -= n
        return
    period = _one_period(c, _period(c, length))
    # A tile of whole periods close to CHUNK bytes; the last chunk is cut.
    tile = period * max(1, CHUNK // len(period))
    left = length
    while left:
        n = min(len(tile), left)
        yield tile if n == len(tile) else tile[:n]
        left -= n


# ---------------------------------------------------------------- description


def _per_channel(value, count, convert):
    """A comma list or JSON list; one value applies to every channel."""
    if value is None:
        return [None] * count
    if isinstance(value, str):
        items = [v.strip() for v in value.split(",")]
    elif isinstance(value, (list, tuple)):
        items = list(value)
    else:
        items = [value]
    if len(items) == 1:
        items = items * count
    if len(items) != count:
        raise ValueError("%d values given for %d channels" % (len(items), count))
    return [convert(v) for v in items]


def _number(v):
    """int for integer texts, float otherwise (accepts 1e9, 0x10)."""
    if isinstance(v, (int, float)):
        return v
    try:
        return int(v, 0)
    except ValueError:
        return float(v)


class Description:
    """Everything needed to write one file."""

    def __init__(self):
        self.header = dict(HEADER_DEFAULTS)
        self.channels = []
        self.lengths = []
        self.faults = []
        self.shared = False
        self.seed = 1


def describe(doc, args):
    """Merges a JSON description and command-line options into a Description."""
    d = Description()
    d.seed = int(args.seed if args.seed is not None else doc.get("seed", 1))
    d.header.update(doc.get("header", {}))

    chan_docs = doc.get("channel", [])
    count = args.channels if args.channels is not None else doc.get("channels", len(chan_docs) or 4)
    count = int(count)
    if count < 0 or count > 100000:
        raise ValueError("channel count %d out of range (use --fault count=N for odd counts)" % count)
    for i in range(count):
        c = dict(CHANNEL_DEFAULTS)
        if i < len(chan_docs):
            c.update(chan_docs[i])
        d.channels.append(c)

    lengths = args.length if args.length is not None else doc.get("length", 10000)
    d.lengths = _per_channel(lengths, count, int) if count else []
    for i, c in enumerate(d.channels):
        if "length" in c:
            d.lengths[i] = int(c["length"])

    # Command-line per-channel lists override the JSON.
    for key, conv in (("shape", str), ("scale", float), ("offset", float), ("cycles", float),
                      ("duty", float), ("amplitude", float), ("center", float), ("coupleMode", int),
                      ("bandwidthLimit", int), ("probeType", int), ("probeAttenuation", float),
                      ("reversed", int), ("index", int), ("seed", int)):
        value = getattr(args, "ch_" + key)
        if value is not None and count:
            for c, v in zip(d.channels, _per_channel(value, count, conv)):
                c[key] = v
    for i, c in enumerate(d.channels):
        if c["seed"] is None:
            c["seed"] = d.seed * 1000003 + i
        if c["shape"] not in SHAPES:
            raise ValueError("unknown shape %r (one of %s)" % (c["shape"], ", ".join(SHAPES)))

    for key, conv in (("magic", str), ("deviceName", str), ("firmwareVersion", str),
                      ("dataFormat", str), ("horizontalDivision", float),
                      ("horizontalOffset", float), ("dataStartTime", float),
                      ("acquisitionMode", int), ("samplingFrequency", float),
                      ("triggerMode", int), ("triggerSource", int), ("triggerType", str)):
        value = getattr(args, "h_" + key)
        if value is not None:
            d.header[key] = conv(value)

    d.faults = list(doc.get("faults", [])) + list(args.fault or [])
    d.shared = bool(doc.get("sharedData", False) or args.shared_data)
    return d


# ---------------------------------------------------------------- writing


def _parse_faults(faults):
    """Returns (set of plain faults, count override or None, truncate size or None,
    the first record's claimed length or None)."""
    plain, count, size, claim = set(), None, None, None
    for f in faults:
        name, _, value = str(f).partition("=")
        if name == "count":
            count = int(value, 0)
        elif name == "truncate":
            size = int(value, 0)
        elif name == "claim":
            claim = int(value, 0)
        elif name in ("empty", "bad-magic", "lower-magic", "truncate-header",
                      "truncate-records", "no-data", "data-past-end", "offset-past-end"):
            plain.add(name)
        else:
            raise ValueError("unknown fault %r" % f)
    return plain, count, size, claim


def write_file(path, d):
    """Writes the described file; returns its size in bytes."""
    plain, count_override, truncate, claim = _parse_faults(d.faults)
    if "empty" in plain:
        open(path, "wb").close()
        return 0

    header = dict(d.header)
    if "bad-magic" in plain:
        header["magic"] = "WFX"
    if "lower-magic" in plain:
        header["magic"] = "wfm"
    n = len(d.channels)
    count = n if count_override is None else count_override

    records_end = HEADER_SIZE + CHANNEL_SIZE * n
    offsets, pos = [], records_end
    lengths = d.lengths
    if d.shared and n:
        # One region, as long as the first channel, that every record names.
        lengths = [d.lengths[0]] * n
        offsets, pos = [records_end] * n, records_end + d.lengths[0]
    for length in ([] if d.shared else d.lengths):
        offsets.append(pos)
        pos += length
    if pos > 0xFFFFFFFF:
        raise ValueError("samples end at byte %d, beyond what a 32-bit offset can name" % pos)
    full_size = pos

    records = bytearray()
    for i, c in enumerate(d.channels):
        offset = offsets[i]
        if "offset-past-end" in plain and i == n - 1:
            offset = full_size + 1000  # the last channel's data lies beyond the file
        length = claim if claim is not None and i == 0 else lengths[i]
        records += encode_channel(c, i, length, offset)

    # Where the file stops: the faults cut it short, everything else is whole.
    limit = full_size
    if "truncate-header" in plain:
        limit = HEADER_SIZE // 2
    elif "truncate-records" in plain:
        limit = HEADER_SIZE + (CHANNEL_SIZE * n) // 2 if n else HEADER_SIZE - 1
    elif "no-data" in plain:
        limit = records_end
    elif "data-past-end" in plain:
        last = d.lengths[-1] if d.lengths else 0
        limit = full_size - max(1, last // 3) if last else full_size
    if truncate is not None:
        limit = min(limit, truncate)

    written = 0
    with open(path, "wb") as f:

        def put(data):
            nonlocal written
            room = limit - written
            if room <= 0:
                return False
            if len(data) > room:
                data = data[:room]
            f.write(data)
            written += len(data)
            return True

        if put(encode_header(header, count)) and put(bytes(records)):
            written_channels = d.channels[:1] if d.shared else d.channels
            for c, length in zip(written_channels, lengths):
                for chunk in sample_chunks(c, length):
                    if not put(chunk):
                        break
    return written


# ---------------------------------------------------------------- command line


def build_parser():
    p = argparse.ArgumentParser(
        prog="wfmgen.py",
        description="Writes a waveform file from a description (see the module's doc).",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("output", help="file to write")
    p.add_argument("--json", metavar="FILE", help="JSON description ('-' reads standard input)")
    p.add_argument("--channels", type=int, help="number of channels (default 4)")
    p.add_argument("--length", help="samples per channel: one value or a comma list")
    p.add_argument("--seed", type=int, help="seed of the noise shapes (default 1)")
    p.add_argument("--fault", action="append", help="a deliberate fault (repeatable)")
    p.add_argument("--shared-data", action="store_true",
                   help="every record names the first channel's samples, written once")
    p.add_argument("-v", "--verbose", action="store_true", help="print what was written")

    ch = p.add_argument_group("channels (one value, or a comma list with one per channel)")
    for key, flag, text in (
            ("shape", "--shape", "sine, square, ramp, noise or const"),
            ("scale", "--scale", "verticalDivision, V/div"),
            ("offset", "--offset", "verticalOffset, V"),
            ("cycles", "--cycles", "periods over the channel's length"),
            ("duty", "--duty", "share of a square's period at its high level (default 0.5)"),
            ("amplitude", "--amplitude", "codes either side of the center"),
            ("center", "--center", "center code (default 128)"),
            ("coupleMode", "--couple", "0 DC, 1 AC, 2 GND"),
            ("bandwidthLimit", "--bandwidth", "0 Off, 1 20Mhz"),
            ("probeType", "--probe-type", "0 Voltage, 1 Current"),
            ("probeAttenuation", "--probe-att", "probe attenuation"),
            ("reversed", "--reversed", "0 Off, 1 On"),
            ("index", "--index", "channelIndex (default: position)"),
            ("seed", "--channel-seed", "noise seed per channel")):
        ch.add_argument(flag, dest="ch_" + key, metavar="V", help=text)

    hd = p.add_argument_group("header")
    for key, flag, text in (
            ("magic", "--magic", "the first bytes (default WFM)"),
            ("deviceName", "--device", "device name"),
            ("firmwareVersion", "--firmware", "firmware version"),
            ("dataFormat", "--data-format", "data format text"),
            ("horizontalDivision", "--hdiv", "s/div"),
            ("horizontalOffset", "--hoffset", "s"),
            ("dataStartTime", "--start-time", "data start time"),
            ("acquisitionMode", "--acq", "0 Norm, 1 Peak, 2 Avg, 3 H-Res"),
            ("samplingFrequency", "--rate", "Sa/s"),
            ("triggerMode", "--trig-mode", "0 Auto, 1 Normal"),
            ("triggerSource", "--trig-source", "0..3 for CH1..CH4"),
            ("triggerType", "--trig-type", "trigger type text")):
        hd.add_argument(flag, dest="h_" + key, metavar="V", help=text)
    return p


def main(argv=None):
    args = build_parser().parse_args(argv)
    doc = {}
    if args.json:
        if args.json == "-":
            doc = json.load(sys.stdin)
        else:
            with open(args.json, encoding="utf-8") as f:
                doc = json.load(f)
    try:
        d = describe(doc, args)
        size = write_file(args.output, d)
    except (ValueError, OSError) as e:
        print("wfmgen.py: %s" % e, file=sys.stderr)
        return 2
    if args.verbose:
        print("%s: %d bytes, %d channel(s), lengths %s%s" % (
            args.output, size, len(d.channels), ",".join(map(str, d.lengths)),
            ", faults " + ",".join(map(str, d.faults)) if d.faults else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
