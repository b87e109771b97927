#!/usr/bin/env python3
"""wfm2csv's output choices end to end: -C, --time and -o -.

  choices_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]
                 [--compare-with OTHER_EXE]

-C is checked against the full outputs: the CSV with the other columns taken
out, the npy with the other columns taken out. --time is checked exactly
against n / f, past 2^24 rows too. -o - must give the bytes of the file
output in every format. With --compare-with, a second build must write the
same bytes with every choice.
"""

import json
import math
import os
import subprocess
import sys
import unittest
from collections import deque

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

import numpy  # noqa: E402



def formats():
    """Every format the build under test writes, as --list-formats names them."""
    r = run_raw(["--list-formats"], None)
    assert r.returncode == 0, r
    ids = [line.split()[0] for line in r.stdout.decode().splitlines() if line.strip()]
    assert "csv" in ids, ids
    return ids


# The formats with a time column (--time); every other one refuses it.
TIMED = ("csv", "npy", "mat")


def run_raw(args, cwd, exe=None):
    """Runs the build under test (or the native `exe`) with standard output
    as bytes, untouched."""
    cmd = e2e.command(exe, None, args) if exe else e2e.command(e2e.OPTS.exe, e2e.OPTS.runner, args)
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)


def without_columns(csv, chosen):
    """The full CSV's bytes with only the `chosen` channel columns (0-based)."""
    lines = csv.split(b"\r\n")
    out = lines[:12]
    for line in lines[12:-1]:
        cells = line.split(b",")
        out.append(b",".join([cells[0]] + [cells[1 + j] for j in chosen]))
    return b"\r\n".join(out + [b""])


def shortest_digits(x):
    """Significant digits of the shortest text that reads back as x."""
    mantissa = repr(x).split("e")[0].replace("-", "").replace(".", "").lstrip("0")
    return len(mantissa.rstrip("0")) or 1


def text_digits(text):
    mantissa = text.lower().split("e")[0].replace("-", "").replace(".", "").lstrip("0")
    return len(mantissa.rstrip("0")) or 1


class ChoiceTests(e2e.TempDirTest):
    def make(self):
        # Ragged channels: one ends early, one is empty.
        return self.gen("r.wfm", "--channels", 4, "--length", "3000,2999,0,1234",
                        "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
                        "--offset=-0.036,0.012,-0.036,-0.25", "--rate", 2.5e8)

    def test_channel_selections_are_the_full_output_without_the_others(self):
        name = self.make()
        self.ok("-o", "full.csv", name)
        self.ok("-F", "npy", "-o", "full.npy", name)
        full_csv = e2e.read(self.path("full.csv"))
        full_npy = numpy.load(self.path("full.npy"))
        cases = [("CH2", [1]), ("CH3,CH1", [2, 0]), ("4,2", [3, 1]), ("ch4", [3]),
                 ("CH3", [2]), ("4,3,2,1", [3, 2, 1, 0]), ("1,CH2,3,CH4", [0, 1, 2, 3])]
        for i, (choice, chosen) in enumerate(cases):
            with self.subTest(choice=choice):
                self.ok("-C", choice, "-o", "c%d.csv" % i, name)
                self.assertEqual(e2e.read(self.path("c%d.csv" % i)),
                                 without_columns(full_csv, chosen))
                self.ok("-C", choice, "-F", "npy", "-o", "c%d.npy" % i, name)
                got = numpy.load(self.path("c%d.npy" % i))
                self.assertEqual(got.dtype, numpy.dtype("<f4"))
                numpy.testing.assert_array_equal(got, full_npy[:, chosen])

    def test_unknown_channel_is_a_usage_error_naming_the_choices(self):
        name = self.make()
        for choice in ("CH5", "0", "5", "CH1,,CH2", "CH1,CH1", "X"):
            with self.subTest(choice=choice):
                r = self.run_cli("-C", choice, name)
                self.assertEqual(r.code, 2, r)
                self.assertIn("wfm2csv: -C %s: r.wfm: " % choice, r.err)
                if choice != "CH1,CH1":
                    self.assertIn("CH1, CH2, CH3, CH4", r.err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["r.wfm"])

    def test_unchosen_channel_past_the_end_refuses_the_file(self):
        name = self.make()
        # Channel 2's samples now lie past the end of the file: the file is
        # refused whichever channels are written, as every front end refuses it.
        e2e.patch(self.path(name), e2e.record_at(1, "at"), "<I",
                  os.path.getsize(self.path(name)) + 10)
        r = self.run_cli("-q", name)
        self.assertErrors(r, [(name, 6)])
        r = self.run_cli("-q", "-C", "CH1,CH4", name)
        self.assertErrors(r, [(name, 6)])
        self.assertEqual(sorted(os.listdir(self.dir)), [name])

    def test_time_column_in_csv_and_npy(self):
        name = self.make()
        rate = 2.5e8
        self.ok("--time", "-C", "CH2,CH1", "-o", "t.csv", name)
        self.ok("-C", "CH2,CH1", "-o", "plain.csv", name)
        lines = e2e.read(self.path("t.csv")).split(b"\r\n")
        plain = e2e.read(self.path("plain.csv")).split(b"\r\n")
        self.assertEqual(lines[20], b"Num,Time,CH2,CH1")
        self.assertEqual(lines[:20], plain[:20])
        for n, (row, other) in enumerate(zip(lines[21:-1], plain[21:-1])):
            cells = row.split(b",")
            self.assertEqual(cells[0], str(n).encode())
            self.assertEqual(float(cells[1]), n / rate)
            self.assertEqual(text_digits(cells[1].decode()), shortest_digits(n / rate))
            self.assertEqual(b",".join(cells[:1] + cells[2:]), other)
        self.ok("--time", "-F", "npy", "-o", "t.npy", name)
        self.ok("-F", "npy", "-o", "f.npy", name)
        a, f = numpy.load(self.path("t.npy")), numpy.load(self.path("f.npy"))
        self.assertEqual((a.dtype, a.shape), (numpy.dtype("<f8"), (3000, 5)))
        numpy.testing.assert_array_equal(a[:, 0], numpy.arange(3000) / rate)
        # Each value the double that the float32 array rounds.
        numpy.testing.assert_array_equal(a[:, 1:].astype(numpy.float32), f)

    def test_time_past_two_to_the_24_rows(self):
        rows = (1 << 24) + 3000
        rate = 1.25e9  # times of up to 11 digits, each a rounded quotient
        name = self.gen("long.wfm", "--channels", 1, "--length", rows, "--shape", "const",
                        "--rate", rate)
        # The CSV through a pipe, keeping only its last rows.
        proc = subprocess.Popen(e2e.command(e2e.OPTS.exe, e2e.OPTS.runner,
                                            ["-q", "--time", "-o", "-", name]),
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        tail = deque(proc.stdout, maxlen=4000)
        err = proc.stderr.read()
        self.assertEqual((proc.wait(), err), (0, b""))
        for line in tail:
            n, t, _ = line.rstrip(b"\r\n").split(b",")
            self.assertEqual(float(t), int(n) / rate, line)
            self.assertEqual(text_digits(t.decode()), shortest_digits(int(n) / rate), line)
        self.assertEqual(int(tail[-1].split(b",")[0]), rows - 1)
        self.ok("--time", "-F", "npy", "-o", "long.npy", name)
        a = numpy.load(self.path("long.npy"), mmap_mode="r")
        numpy.testing.assert_array_equal(a[:, 0], numpy.arange(rows) / rate)
        # A float32 would have repeated times here.
        self.assertTrue((numpy.diff(a[(1 << 24) - 5:, 0]) > 0).all())

    def test_time_needs_a_sampling_frequency(self):
        # 5e-324: positive, but every time after the first is infinite.
        for i, rate in enumerate((0.0, -1e9, math.inf, math.nan, 5e-324, 1e-309)):
            with self.subTest(rate=rate):
                name = self.gen("z%d.wfm" % i, "--channels", 2, "--length", 100)
                e2e.patch(self.path(name), e2e.SAMPLING_FREQUENCY_AT, "<d", rate)
                for fmt in TIMED:
                    r = self.run_cli("-q", "--time", "-F", fmt, name)
                    self.assertEqual(r.code, 1, r)
                    self.assertErrors(r, [(name, 11)])
                    self.assertIn("sampling frequency", r.err)
                    self.assertFalse(os.path.exists(self.path("z%d.%s" % (i, fmt))))
                # Without --time the file converts as ever.
                self.ok("-F", "csv", name)

    def test_time_in_a_format_without_a_time_column_is_a_usage_error(self):
        name = self.make()
        untimed = [fmt for fmt in formats() if fmt not in TIMED]
        self.assertTrue(untimed)
        for fmt in untimed:
            r = self.run_cli("--time", "-F", fmt, name)
            self.assertEqual(r.code, 2, r)
            self.assertIn("these have one: %s\n" % ", ".join(TIMED), r.err)

    def test_a_description_of_some_channels_counts_the_rows_of_the_whole_capture(self):
        name = self.make()  # CH1, the longest, is not chosen
        self.ok("-C", "CH4,CH2", "-o", "some.csv", name)
        lines = e2e.read(self.path("some.csv")).split(b"\r\n")
        rows = len(lines) - 2 - next(i for i, l in enumerate(lines) if l.startswith(b"Num,"))
        self.assertEqual(rows, 3000)
        self.ok("-F", "json", "-C", "CH4,CH2", "-o", "only.json", name)
        self.ok("-F", "npy", "--describe", "-C", "CH4,CH2", "-o", "some.npy", name)
        self.assertEqual(numpy.load(self.path("some.npy")).shape, (rows, 2))
        for described in ("only.json", "some.json"):  # -F json, and beside the npy
            d = json.loads(e2e.read(self.path(described)))
            self.assertEqual(([c["name"] for c in d["channels"]], d["samples"]),
                             (["CH4", "CH2"], rows))

    def test_standard_output_has_the_bytes_of_the_file(self):
        name = self.make()
        for fmt in formats():
            timed = [["--time"], ["--time", "-C", "3,1"]] if fmt in TIMED else []
            for extra in [[], ["-C", "CH4,CH2"]] + timed:
                with self.subTest(fmt=fmt, extra=extra):
                    out = "o." + fmt
                    self.ok("-F", fmt, "-f", "-o", out, *extra, name)
                    r = run_raw(["-F", fmt, "-o", "-"] + extra + [name], self.dir)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, e2e.read(self.path(out)))
        # Nothing named "-" is made, and messages stay on standard error.
        self.assertFalse(os.path.exists(self.path("-")))
        r = run_raw(["-o", "-", "missing.wfm"], self.dir)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertIn(b"missing.wfm", r.stderr)

    def test_standard_output_takes_one_input(self):
        name = self.make()
        self.gen("b.wfm", "--channels", 1, "--length", 10)
        for extra in ([name, "b.wfm"], ["--describe", name]):
            r = self.run_cli("-o", "-", *extra)
            self.assertEqual(r.code, 2, r)
        self.assertEqual(sorted(os.listdir(self.dir)), ["b.wfm", name])

    def test_a_reader_that_leaves_early_ends_it_quietly(self):
        name = self.gen("big.wfm", "--channels", 4, "--length", 2_000_000)
        for fmt in ("csv", "npy"):
            with self.subTest(fmt=fmt):
                proc = subprocess.Popen(e2e.command(e2e.OPTS.exe, e2e.OPTS.runner,
                                                    ["-F", fmt, "-o", "-", name]),
                                        cwd=self.dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.assertEqual(len(proc.stdout.read(5000)), 5000)
                proc.stdout.close()  # the reader goes away
                err = proc.stderr.read().decode("utf-8", "replace")
                err = "".join(l for l in err.splitlines(True) if not e2e.WINE_CHATTER.match(l))
                code = proc.wait(timeout=300)
                # Not killed by SIGPIPE, but its status all the same, and no
                # error line: the reader had enough.
                self.assertEqual((code, err), (141, ""))
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.wfm"])

    def test_same_bytes_as_the_other_build(self):
        other = e2e.OPTS.compare_with
        if not other:
            self.skipTest("no second build given (--compare-with)")
        if not os.path.exists(other):
            self.skipTest("%s is not built" % other)
        name = self.make()
        runs = [(fmt, extra) for fmt in formats() for extra in ([], ["-C", "4,CH1"])]
        runs += [("csv", ["--time"]), ("npy", ["--time", "-C", "CH2"])]
        for fmt, extra in runs:
            with self.subTest(fmt=fmt, extra=extra):
                args = ["-q", "-F", fmt, "-o", "-"] + extra + [name]
                mine = run_raw(args, self.dir)
                theirs = run_raw(args, self.dir, exe=os.path.abspath(other))
                self.assertEqual((mine.returncode, theirs.returncode), (0, 0))
                self.assertEqual(mine.stdout, theirs.stdout)
                self.ok("-F", fmt, "-f", "-o", "file." + fmt, *extra, name)
                self.assertEqual(e2e.read(self.path("file." + fmt)), mine.stdout)


def main():
    return e2e.run_cases(ChoiceTests, "--compare-with")


if __name__ == "__main__":
    sys.exit(main())
