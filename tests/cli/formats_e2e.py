#!/usr/bin/env python3
"""wfm2csv -F: every output format end to end, read back by its own readers.

  formats_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]
                 [--compare-with OTHER_EXE]

The .npy is loaded with numpy and must hold, for every sample, its value in
exact arithmetic to float32 precision (NaN past a channel's end), and the
documented values of a few codes (GOLDEN) in the CSV, npy and WAV outputs. The WAV is
read by a small reader below (Python's `wave` takes PCM only). The JSON is
parsed with json.loads and checked against the generator's header. With
--compare-with, a second build must write the same bytes in every format.
"""

import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

import numpy  # noqa: E402


def exact_volts(div, off, codes):
    """The value of each code in exact arithmetic, as documented: 25 codes to
    a division, code 128 at minus the offset. Not the converter's order of
    operations: its results may differ in the last bits of a double, so
    they are compared with a tolerance (tolerance())."""
    return (numpy.asarray(codes, dtype=numpy.float64) - 128) * div / 25 - off


def tolerance(div, off):
    """(rtol, atol) for a float32 value against exact_volts: float32's own
    precision, and near zero a few double roundings of the terms."""
    return 1e-6, 1e-12 * (abs(div) + abs(off))


def expected_array(channels, pad):
    """The samples of every channel by exact_volts, as float64, `pad` past a channel's end."""
    rows = max(len(c["codes"]) for c in channels)
    out = numpy.full((rows, len(channels)), pad, dtype=numpy.float64)
    for j, c in enumerate(channels):
        codes = numpy.frombuffer(c["codes"], dtype=numpy.uint8)
        out[:len(codes), j] = exact_volts(c["div"], c["off"], codes)
    return out


def assert_samples(got, channels, pad):
    """`got` (rows, channels) holds every sample's value within tolerance, and
    exactly `pad` (NaN or 0) past each channel's end."""
    want = expected_array(channels, pad)
    assert got.shape == want.shape, (got.shape, want.shape)
    for j, c in enumerate(channels):
        n = len(c["codes"])
        rtol, atol = tolerance(c["div"], c["off"])
        numpy.testing.assert_allclose(got[:n, j], want[:n, j], rtol=rtol, atol=atol)
        numpy.testing.assert_array_equal(got[n:, j], want[n:, j])


# Values documented for a few codes of a few channel settings:
# (verticalDivision, verticalOffset, code, the CSV text, the value). The
# last two show the converter's order of operations: with 0.05 and 0.012
# code 134 is exactly zero, and with 0.01 and -0.036 code 38 is not.
GOLDEN = [
    (1.0, 0.0, 0, b"-5.12", -5.12),
    (1.0, 0.0, 128, b"0", 0.0),
    (1.0, 0.0, 129, b"0.04", 0.04),
    (1.0, 0.0, 255, b"5.08", 5.08),
    (0.5, 0.1, 128, b"-0.1", -0.1),
    (0.005, 0.0, 0, b"-0.0256", -0.0256),
    (0.05, 0.012, 134, b"0", 0.0),
    (0.01, -0.036, 38, b"-5.68434e-018", -5.68434e-18),
]


def read_wav(data):
    """A float WAV's (format fields, fact frames, samples as float32 frames)."""
    riff, size, wave = struct.unpack_from("<4sI4s", data, 0)
    assert riff in (b"RIFF", b"RF64") and wave == b"WAVE", data[:12]
    at, chunks, ds64 = 12, {}, None
    while at + 8 <= len(data):
        cid, csize = struct.unpack_from("<4sI", data, at)
        if cid == b"ds64":
            ds64 = struct.unpack_from("<QQQ", data, at + 8)
        if cid == b"data":
            if csize == 0xFFFFFFFF:
                csize = ds64[1]
            chunks[cid] = (at + 8, csize)
            break
        chunks[cid] = (at + 8, csize)
        at += 8 + csize + (csize & 1)
    if riff == b"RIFF":
        assert size == len(data) - 8, (size, len(data))
    start, fsize = chunks[b"fmt "]
    tag, nch, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", data, start)
    fmt = {"tag": tag, "channels": nch, "rate": rate, "align": align, "bits": bits, "size": fsize}
    if tag == 0xFFFE:
        fmt["valid"], fmt["mask"] = struct.unpack_from("<HI", data, start + 18)
        fmt["sub"] = data[start + 24:start + 40]
    fact, = struct.unpack_from("<I", data, chunks[b"fact"][0])
    dstart, dsize = chunks[b"data"]
    assert dstart + dsize == len(data), (dstart, dsize, len(data))
    samples = numpy.frombuffer(data[dstart:], dtype="<f4").reshape(-1, nch)
    return fmt, fact, samples


class FormatTests(e2e.TempDirTest):
    def make(self):
        # Ragged channels, two sharing their settings, awkward scales.
        return self.gen("r.wfm", "--channels", 4, "--length", "3000,2999,0,1234",
                        "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
                        "--offset=-0.036,0.012,-0.036,-0.25", "--rate", 2.5e8,
                        "--device", "Scope ünï", "--couple", "0,1,2,0", "--probe-type", "0,0,1,0")

    def test_list_formats(self):
        r = self.run_cli("--list-formats")
        self.assertEqual(r.code, 0, r)
        ids = [line.split()[0] for line in r.out.splitlines()]
        self.assertEqual(ids, ["csv", "npy", "wav", "svg", "json", "mat"])
        self.assertIn(".npy", r.out)

    def test_unknown_format_is_a_usage_error(self):
        self.make()
        r = self.run_cli("-F", "xlsx", "r.wfm")
        self.assertEqual(r.code, 2, r)
        self.assertEqual(sorted(os.listdir(self.dir)), ["r.wfm"])

    def test_npy_loads_with_numpy_and_matches_the_formula(self):
        name = self.make()
        self.ok("-F", "npy", name)
        _, channels = e2e.parse_wfm(e2e.read(self.path(name)))
        a = numpy.load(self.path("r.npy"))
        self.assertEqual((a.dtype, a.shape), (numpy.dtype("<f4"), (3000, 4)))
        assert_samples(a, channels, numpy.nan)  # NaN where a channel has ended
        self.assertTrue(numpy.isnan(a[2999:, 1]).all() and numpy.isnan(a[:, 2]).all())
        # numpy's own writer lays the header out the same way.
        with open(self.path("r.npy"), "rb") as f:
            header = f.read(128)
        numpy.save(self.path("ref.npy"), expected_array(channels, numpy.nan).astype("<f4"))
        self.assertEqual(header, e2e.read(self.path("ref.npy"))[:128])

    def test_documented_values_in_every_format(self):
        """One channel per documented value, each a constant code: the CSV
        cell is the documented text, the npy and the WAV hold its float32,
        and --info --json gives the doubles of codes 0 and 255."""
        divs, offs, codes = zip(*[(d, o, k) for d, o, k, _, _ in GOLDEN])
        name = self.gen("g.wfm", "--channels", len(GOLDEN), "--length", 3, "--shape", "const",
                        "--center", ",".join(map(str, codes)),
                        "--scale", ",".join(map(repr, divs)),
                        "--offset=" + ",".join(map(repr, offs)))
        self.ok("-F", "csv", name)
        self.ok("-F", "npy", name)
        self.ok("-F", "wav", name)
        rows = self.data_rows("g.csv")
        npy = numpy.load(self.path("g.npy"))
        _, _, wav = read_wav(e2e.read(self.path("g.wav")))
        for j, (div, off, code, text, value) in enumerate(GOLDEN):
            with self.subTest(div=div, offset=off, code=code):
                self.assertEqual([r.split(b",")[1 + j] for r in rows], [text] * 3)
                for got in (npy[:, j], wav[:, j]):
                    if value == 0:
                        numpy.testing.assert_array_equal(got, [0, 0, 0])
                    else:
                        numpy.testing.assert_allclose(got, [value] * 3, rtol=1e-6, atol=0)
        r = self.run_cli("--info", "--json", name)
        self.assertEqual(r.code, 0, r)
        first = json.loads(r.out)["channels"][0]  # 1 V/div, no offset
        self.assertEqual((first["voltsOfCode0"], first["voltsOfCode255"]), (-5.12, 5.08))

    def test_wav_header_and_samples(self):
        name = self.make()
        self.ok("-F", "wav", name)
        _, channels = e2e.parse_wfm(e2e.read(self.path(name)))
        fmt, frames, samples = read_wav(e2e.read(self.path("r.wav")))
        self.assertEqual((fmt["tag"], fmt["size"], fmt["channels"], fmt["bits"], fmt["align"]),
                         (0xFFFE, 40, 4, 32, 16))
        self.assertEqual(fmt["rate"], 250000000)
        self.assertEqual(fmt["sub"][:2], b"\x03\x00")  # IEEE float
        self.assertEqual(frames, 3000)
        assert_samples(samples, channels, 0.0)

    def test_wav_of_one_channel_is_plain_ieee_float(self):
        self.gen("one.wfm", "--channels", 1, "--length", 777, "--rate", 44099.6)
        self.ok("-F", "wav", "one.wfm")
        fmt, frames, samples = read_wav(e2e.read(self.path("one.wav")))
        self.assertEqual((fmt["tag"], fmt["size"], fmt["rate"], frames), (3, 18, 44100, 777))
        self.assertEqual(samples.shape, (777, 1))

    def test_json_describes_the_header(self):
        name = self.make()
        self.ok("-F", "json", name)
        d = json.loads(e2e.read(self.path("r.json")).decode("utf-8"))
        head, channels = e2e.parse_wfm(e2e.read(self.path(name)))
        self.assertEqual(d["deviceName"], head["device"].decode("utf-8"))
        self.assertEqual(d["samplingFrequency"], head["rate"])
        self.assertEqual(d["channelCount"], 4)
        self.assertEqual(d["samples"], 3000)
        self.assertEqual(len(d["channels"]), 4)
        for got, c in zip(d["channels"], channels):
            self.assertEqual(got["name"], "CH%d" % (c["index"] + 1))
            self.assertEqual((got["scale"], got["offset"], got["unit"]), (c["div"], c["off"], "V"))
            self.assertEqual(got["length"], len(c["codes"]))
            self.assertEqual(got["coupling"], c["couple"])
            self.assertEqual(got["couplingWord"], ["DC", "AC", "GND"][c["couple"]])
            self.assertEqual(got["probeType"], c["probeType"])
            self.assertEqual(got["probeAttenuation"], c["att"])
            _, atol = tolerance(c["div"], c["off"])
            numpy.testing.assert_allclose([got["voltsOfCode0"], got["voltsOfCode255"]],
                                          exact_volts(c["div"], c["off"], [0, 255]),
                                          rtol=1e-12, atol=atol)
        # The same object, on one line, from --info --json.
        r = self.run_cli("--info", "--json", name)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(json.loads(r.out), {"file": name, **d})
        self.assertEqual(list(json.loads(r.out))[0], "file")
        self.assertEqual(r.out.count("\n"), 1)

    def test_json_of_bytes_that_are_not_utf8(self):
        self.gen("x.wfm", "--channels", 1, "--length", 10)
        data = bytearray(e2e.read(self.path("x.wfm")))
        data[4:10] = b"A\xff\xc3(\xe9\0"  # invalid UTF-8 in the device name
        with open(self.path("x.wfm"), "wb") as f:
            f.write(data)
        r = self.run_cli("--info", "--json", "x.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(json.loads(r.out)["deviceName"], "A\xff\xc3(\xe9")

    def test_describe_writes_the_json_beside_a_binary_output(self):
        name = self.make()
        self.ok("-F", "npy", "--describe", "-d", "out", name)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["r.json", "r.npy"])
        r = self.run_cli("-q", "-F", "json", "-o", "solo.json", name)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(e2e.read(self.path("out", "r.json")), e2e.read(self.path("solo.json")))

    def test_failures_leave_no_output_in_any_format(self):
        self.gen("cut.wfm", "--channels", 2, "--length", 1000, "--fault", "data-past-end")
        for fmt, ext in (("npy", ".npy"), ("wav", ".wav")):
            r = self.run_cli("-q", "-F", fmt, "cut.wfm")
            self.assertEqual(r.code, 1, r)
            self.assertErrors(r, [("cut.wfm", 6)])
            self.assertFalse(os.path.exists(self.path("cut" + ext)), fmt)
        r = self.run_cli("-q", "-F", "wav", self.gen("slow.wfm", "--rate", 0.2, "--length", 10))
        self.assertErrors(r, [("slow.wfm", 10)])
        self.assertFalse(os.path.exists(self.path("slow.wav")))

    def test_same_bytes_as_the_other_build(self):
        if not e2e.OPTS.compare_with:
            self.skipTest("no second build given (--compare-with)")
        if not os.path.exists(e2e.OPTS.compare_with):
            self.skipTest("%s is not built" % e2e.OPTS.compare_with)
        names = [self.make(), self.gen("one.wfm", "--channels", 1, "--length", 70001),
                 self.gen("big.wfm", "--channels", 2, "--length", 1_000_003)]
        for fmt in ("npy", "wav", "json", "mat"):
            mine = self.run_cli("-q", "-F", fmt, "-d", "mine-" + fmt, *names)
            theirs = e2e.run_exe(os.path.abspath(e2e.OPTS.compare_with), None,
                                 ["-q", "-F", fmt, "-d", "theirs-" + fmt] + names, self.dir)
            self.assertEqual((mine.code, theirs.code), (0, 0), (mine, theirs))
            for n in os.listdir(self.path("mine-" + fmt)):
                self.assertEqual(e2e.read(self.path("mine-" + fmt, n)),
                                 e2e.read(self.path("theirs-" + fmt, n)), n)


def main():
    return e2e.run_cases(FormatTests, "--compare-with")


if __name__ == "__main__":
    sys.exit(main())
