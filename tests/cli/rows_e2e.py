#!/usr/bin/env python3
"""wfm2csv's row choices end to end: --from, --to, --every and --rows.

  rows_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]

Each choice is checked against the full output of the same capture: the CSV
rows are the full CSV's chosen rows (a peak row is made of the full rows'
cells at each channel's own position), the npy rows the full npy's, the WAV
frames the full npy's with 0 for NaN, the JSON the full description with the
choice added, the SVG the picture of the window. A single-sample spike in a
flat capture must survive every bucket count.
"""

import decimal
import json
import math
import os
import struct
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

import numpy  # noqa: E402

RATE = 2.5e8
LENGTHS = (3000, 2999, 0, 1234)  # ragged: one ends early, one is empty, one ends early
CAPTURE_ROWS = max(LENGTHS)


def first_row_at(seconds):
    """The least row whose time row / RATE is at or after `seconds`."""
    row = max(0, math.ceil(seconds * RATE))
    while row > 0 and (row - 1) / RATE >= seconds:
        row -= 1
    while row / RATE < seconds:
        row += 1
    return row


def bound_row(text, default):
    if text is None:
        return default
    if text.endswith("r"):
        return min(int(text[:-1]), CAPTURE_ROWS)
    # A time with a unit is the decimal it writes, in seconds.
    shift = 0
    for suffix, exponent in (("ms", -3), ("us", -6), ("ns", -9), ("s", 0)):
        if text.endswith(suffix):
            text, shift = text[: -len(suffix)], exponent
            break
    return min(first_row_at(float(decimal.Decimal(text).scaleb(shift))), CAPTURE_ROWS)


def peak_rows(values, lengths, first, end, peaks):
    """The peak rows of [first, end) as (number, [position per channel or None])."""
    window = end - first
    buckets = peaks // 2
    rows = []
    for b in range(buckets):
        lo, hi = first + b * window // buckets, first + (b + 1) * window // buckets
        picks = []
        for j, length in enumerate(lengths):
            top = min(hi, length)
            if top <= lo:
                picks.append(None)
                continue
            col = values[lo:top, j]
            a, z = lo + int(numpy.argmin(col)), lo + int(numpy.argmax(col))
            if col.min() == col.max():
                a, z = lo, top - 1
            picks.append(sorted((a, z)))
        numbered = next((p for p in picks if p is not None), None)
        numbers = numbered if numbered else [lo, hi - 1]
        for k in range(2):
            rows.append((numbers[k], [p[k] if p else None for p in picks]))
    return rows


class RowTests(e2e.TempDirTest):
    def make(self):
        return self.gen("r.wfm", "--channels", 4, "--length", ",".join(map(str, LENGTHS)),
                        "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
                        "--offset=-0.036,0.012,-0.036,-0.25", "--rate", RATE)

    def expected(self, full_npy, frm, to, every, peaks):
        """(numbers, positions per row and channel) of a choice."""
        first, end = bound_row(frm, 0), bound_row(to, CAPTURE_ROWS)
        window = list(range(first, end, every or 1))
        if peaks and peaks < len(window):
            return peak_rows(full_npy, LENGTHS, first, end, peaks)
        return [(r, [r if r < n else None for n in LENGTHS]) for r in window]

    # (--from, --to, --every, --rows): edges, a window past the end, --every
    # and --rows larger than the window, a bucket count that does not divide.
    CASES = [
        (None, None, None, None),
        ("0r", "10r", None, None),
        ("2990r", None, None, None),
        ("1200r", "1300r", None, None),
        ("4us", "6us", None, None),
        ("1us", "100s", None, None),
        (None, None, 7, None),
        ("100r", "110r", 50, None),
        ("1230r", "2000r", 3, None),
        (None, None, None, 10),
        (None, None, None, 333),
        ("1000r", "1400r", None, 1000),
        ("1200r", "1300r", None, 8),
        ("2500r", None, None, 20),
    ]

    # Under Wine each run costs a second or more: the Windows build runs the
    # same portable code, so it takes a few cases of each kind (window,
    # --every, --rows) rather than the whole table.
    WINDOWS_CASES = (0, 3, 4, 8, 11, 13)

    def cases(self):
        if e2e.OPTS.runner:
            return [self.CASES[i] for i in self.WINDOWS_CASES]
        return self.CASES

    def choice_args(self, frm, to, every, peaks):
        args = []
        for name, value in (("--from", frm), ("--to", to), ("--every", every), ("--rows", peaks)):
            if value is not None:
                args += [name, str(value)]
        return args

    def test_every_format_holds_the_chosen_rows_of_the_full_output(self):
        name = self.make()
        self.ok("--time", "-o", "full.csv", name)
        self.ok("-F", "npy", "-o", "full.npy", name)
        self.ok("-F", "json", "-o", "full.json", name)
        full_lines = e2e.read(self.path("full.csv")).split(b"\r\n")
        head, data = full_lines[:21], full_lines[21:-1]
        full = numpy.load(self.path("full.npy"))
        full_json = json.loads(e2e.read(self.path("full.json")))
        for i, case in enumerate(self.cases()):
            with self.subTest(case=case):
                args = self.choice_args(*case)
                rows = self.expected(full, *case)
                self.ok("--time", "-o", "%d.csv" % i, *args, name)
                lines = e2e.read(self.path("%d.csv" % i)).split(b"\r\n")
                self.assertEqual(lines[:21], head)  # the metadata block is the capture's
                want = []
                for number, at in rows:
                    cells = [str(number).encode(), data[number].split(b",")[1]]
                    for j, p in enumerate(at):
                        cells.append(data[p].split(b",")[2 + j] if p is not None else b"")
                    want.append(b",".join(cells))
                self.assertEqual(lines[21:-1], want)

                self.ok("-F", "npy", "-o", "%d.npy" % i, *args, name)
                got = numpy.load(self.path("%d.npy" % i))
                ref = numpy.full((len(rows), len(LENGTHS)), numpy.nan, dtype=numpy.float32)
                for k, (_, at) in enumerate(rows):
                    for j, p in enumerate(at):
                        if p is not None:
                            ref[k, j] = full[p, j]
                self.assertEqual(got.tobytes(), ref.tobytes())

                self.ok("-F", "wav", "-o", "%d.wav" % i, *args, name)
                wav = e2e.read(self.path("%d.wav" % i))
                data_at = wav.index(b"data") + 8
                frames = numpy.frombuffer(wav[data_at:], dtype="<f4").reshape(-1, len(LENGTHS))
                self.assertEqual(frames.tobytes(), numpy.nan_to_num(ref, nan=0.0).tobytes())
                rate = struct.unpack_from("<I", wav, wav.index(b"fmt ") + 12)[0]
                every = case[2] or 1
                if not case[3]:
                    self.assertEqual(rate, round(RATE / every))

                self.ok("-F", "json", "-o", "%d.json" % i, *args, name)
                described = json.loads(e2e.read(self.path("%d.json" % i)))
                chosen = described.pop("rows", None)
                self.assertEqual(described, full_json)
                if case != (None, None, None, None):
                    self.assertEqual(chosen["count"], len(rows))
                    self.assertEqual(chosen["from"], bound_row(case[0], 0))
                    self.assertEqual(chosen["to"], bound_row(case[1], CAPTURE_ROWS))

    def test_an_every_up_to_2_64_keeps_the_windows_first_row_in_every_format(self):
        name = self.make()
        self.ok("-F", "npy", "-o", "full.npy", name)
        full = numpy.load(self.path("full.npy"))
        # (--from, --every): from the largest count down to one the window
        # holds twice; a window that does not start at row 0.
        cases = [(None, 2**64 - 1), ("1000r", 2**64 - 1), ("2999r", 2**64 - 2),
                 (None, 2**63 + 1), ("7r", 2**63), (None, 2**32 + 5), ("1r", 2999)]
        for i, (frm, every) in enumerate(cases):
            with self.subTest(frm=frm, every=every):
                args = self.choice_args(frm, None, every, None)
                first = bound_row(frm, 0)
                numbers = list(range(first, CAPTURE_ROWS, every))
                self.ok("--plain", "-o", "%d.csv" % i, *args, name)
                lines = e2e.read(self.path("%d.csv" % i)).split(b"\r\n")[1:-1]
                self.assertEqual([int(l.split(b",")[0]) for l in lines], numbers)
                self.ok("-F", "npy", "-o", "%d.npy" % i, *args, name)
                got = numpy.load(self.path("%d.npy" % i))
                self.assertEqual(got.tobytes(), full[numbers].tobytes())
                self.ok("-F", "json", "-o", "%d.json" % i, *args, name)
                rows = json.loads(e2e.read(self.path("%d.json" % i)))["rows"]
                self.assertEqual(rows, {"from": first, "to": CAPTURE_ROWS, "every": every,
                                        "count": len(numbers)})

    def test_a_time_with_a_unit_starts_where_the_same_seconds_do(self):
        # At 1 GSa/s row n lies at n ns; 7 * 1e-9 would be past 7e-9, and
        # 1000 * 1e-9 past 1e-6.
        self.gen("g.wfm", "--channels", 1, "--length", 3000, "--rate", 1e9)
        cases = [("7ns", "7e-9", "9ns", "9e-9", 7, 9),
                 ("1000ns", "1e-6", "2.5us", "2.5e-6", 1000, 2500),
                 ("0.033us", "33e-9", "0.0011ms", "1.1e-6", 33, 1100)]
        for frm, frm_s, to, to_s, first, end in cases:
            with self.subTest(frm=frm, to=to):
                described = []
                for args in (("--from", frm, "--to", to), ("--from", frm_s, "--to", to_s)):
                    r = self.ok("-F", "json", "-o", "-", *args, "g.wfm")
                    described.append(json.loads(r.out)["rows"])
                self.assertEqual(described[0], {"from": first, "to": end, "every": 1,
                                                "count": end - first})
                self.assertEqual(described[1], described[0])

    def test_picture_spans_the_window(self):
        name = self.make()
        self.ok("-F", "svg", "-o", "w.svg", "--from", "1000r", "--to", "1500r", name)
        self.ok("-F", "svg", "-o", "all.svg", "--from", "1000r", "--to", "1500r",
                "--rows", "5000", name)
        self.ok("-F", "svg", "-o", "e.svg", "--from", "1000r", "--to", "1500r",
                "--every", "1", name)
        svg = e2e.read(self.path("w.svg"))
        self.assertIn(b">500 samples at", svg)
        # A limit the window stays within keeps every row: the same picture.
        self.assertEqual(e2e.read(self.path("all.svg")), svg)
        self.assertEqual(e2e.read(self.path("e.svg")), svg)
        self.ok("-F", "svg", "-o", "p.svg", "--rows", "100", name)
        self.assertIn(b'class="envelope"', e2e.read(self.path("p.svg")))

    def test_a_spike_survives_every_bucket_count(self):
        n = 100000
        name = self.gen("flat.wfm", "--channels", 1, "--length", n, "--shape", "const")
        path = self.path(name)
        with open(path, "rb") as f:
            raw = bytearray(f.read())
        offset = struct.unpack_from("<I", raw, e2e.record_at(0, "at"))[0]
        flat = raw[offset]
        spikes = ((0, 255), (n - 1, 0), (12345, 255), (77777, 0), (50000, flat ^ 0x80))
        counts = (2, 3, 10, 999, 2000, 65536, n - 1)
        if e2e.OPTS.runner:  # the slow launcher: the edges and one inside
            spikes, counts = spikes[1:3], (2, 999, n - 1)
        for at, code in spikes:
            spiked = bytearray(raw)
            spiked[offset + at] = code
            with open(path, "wb") as f:
                f.write(spiked)
            self.ok("-f", "-F", "npy", "-o", "full.npy", name)
            spike = numpy.load(self.path("full.npy"))[at, 0]
            for peaks in counts:
                with self.subTest(at=at, peaks=peaks):
                    self.ok("-f", "-o", "p.csv", "--rows", str(peaks), name)
                    rows = [l.split(b",") for l in e2e.read(self.path("p.csv")).split(b"\r\n")[21:-1]]
                    self.assertEqual(len(rows), peaks // 2 * 2)
                    self.assertIn(str(at).encode(), [r[0] for r in rows])
                    self.ok("-f", "-F", "npy", "-o", "p.npy", "--rows", str(peaks), name)
                    self.assertIn(spike, numpy.load(self.path("p.npy"))[:, 0])

    def test_only_the_window_is_read(self):
        # The file ends 2000 rows short of its record's length: a window
        # before the cut converts, one that reaches past it fails as the
        # whole capture does.
        self.gen("whole.wfm", "--channels", 1, "--length", 5000, "--shape", "noise")
        self.gen("cut.wfm", "--channels", 1, "--length", 5000, "--shape", "noise",
                 "--fault", "truncate=%d" % (e2e.HEADER_SIZE + e2e.RECORD_SIZE + 3000))
        self.ok("-o", "whole.csv", "--from", "1000r", "--to", "3000r", "whole.wfm")
        self.ok("-o", "cut.csv", "--from", "1000r", "--to", "3000r", "cut.wfm")
        self.assertEqual(e2e.read(self.path("cut.csv")), e2e.read(self.path("whole.csv")))
        for args in ([], ["--from", "2999r"], ["--rows", "10"]):
            with self.subTest(args=args):
                r = self.run_cli("-q", "-f", "-o", "cut.csv", *args, "cut.wfm")
                self.assertEqual(r.code, 1, r)
                self.assertIn("(status 6)", r.err)

    def on_terminal(self, *args):
        """Standard error of a run whose standard error is a terminal."""
        master, slave = e2e.open_terminal()
        proc = subprocess.Popen([e2e.OPTS.exe, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = []
        reader = threading.Thread(target=lambda: shown.append(e2e.read_terminal(master)))
        reader.start()
        self.assertEqual(proc.wait(timeout=600), 0)
        reader.join(timeout=60)
        os.close(master)
        return shown[0]

    def test_one_hint_on_a_terminal_for_a_csv_past_a_spreadsheets_rows(self):
        if e2e.OPTS.runner:
            self.skipTest("a terminal for the Windows build is not tested here")
        hint = "spreadsheets open at most 1,048,576 rows; --rows N"
        fits = 1048576 - 21  # the metadata block's lines count too
        self.gen("fits.wfm", "--channels", 1, "--length", fits, "--shape", "const")
        self.gen("long.wfm", "--channels", 1, "--length", fits + 1, "--shape", "const")
        self.gen("long2.wfm", "--channels", 1, "--length", fits + 1, "--shape", "const")
        self.assertNotIn(hint, self.on_terminal("fits.wfm"))
        self.assertEqual(self.on_terminal("-f", "long.wfm", "long2.wfm").count(hint), 1)
        self.assertNotIn(hint, self.on_terminal("-f", "--rows", "1000", "long.wfm"))
        self.assertNotIn(hint, self.on_terminal("-f", "-F", "npy", "long.wfm"))
        # Off a terminal nothing is hinted.
        self.assertNotIn(hint, self.run_cli("-f", "-v", "long.wfm").err)

    def test_bad_values_are_usage_errors(self):
        name = self.make()
        cases = [
            (["--from", "abc"], "--from takes seconds"),
            (["--to", "-1ms"], "--to takes seconds"),
            (["--from", "10x"], "--from takes seconds"),
            (["--every", "0"], "--every takes a whole number"),
            (["--every", "1.5"], "--every takes a whole number"),
            (["--every", str(2**64)], "--every takes a whole number"),
            (["--rows", "1"], "--rows takes a whole number of rows, 2 or more"),
            (["--from", "10r", "--to", "5r"], "the window is empty"),
            (["--from", "2ms", "--to", "2ms"], "the window is empty"),
            (["--every", "2", "--rows", "10"], "--every and --rows cannot be used together"),
            (["--from", "3000r"], "the window lies outside the capture (3000 rows, 1.2e-05 s)"),
            (["--from", "1ms"], "the window lies outside the capture"),
            (["--from", "100r", "--to", "0.1us"], "the window lies outside the capture"),
            (["--info", "--from", "1r"], "--from and --info cannot be used together"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args, name)
                self.assertEqual(r.code, 2, r)
                self.assertIn(words, r.err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["r.wfm"])


def main():
    return e2e.run_cases(RowTests)


if __name__ == "__main__":
    sys.exit(main())
