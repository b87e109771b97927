#!/usr/bin/env python3
"""The Windows wfm2csv under Wine against what only Windows does to a CSV path.

  wfm2csv_windows.py --exe wfm2csv.exe --runner tools/wine-run.sh
                     --generator tools/wfmgen.py --helper windows_helper.exe

A process ended outright mid-conversion, names that Windows maps to a
device, a CSV file that another program holds open, and two runs racing for
one new name. Each case compares the folder afterwards with what must be
there: the finished CSV file or exactly what was there before, and never a
temporary file left behind. windows_helper.exe (tests/cli/windows_helper.cpp)
holds a file open and ends a process as Windows programs do.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)
from e2e_support import snapshot  # noqa: E402

# How long Wine may take to tidy up after a process it did not see end.
SETTLE_SECONDS = 30


class WindowsTest(e2e.TempDirTest):
    csv = {}  # the complete CSV files of the inputs

    @staticmethod
    def make_inputs(folder):
        e2e.gen(os.path.join(folder, "good.wfm"), "--channels", 2, "--length", 5000)
        e2e.gen(os.path.join(folder, "other.wfm"), "--channels", 3, "--length", 4000,
                "--shape", "noise", "--seed", 7)
        e2e.gen(os.path.join(folder, "big.wfm"), "--channels", 4, "--length", 4_000_000,
                "--shape", "noise")
        r = e2e.run_exe(e2e.OPTS.exe, e2e.OPTS.runner, ["-q", "good.wfm", "other.wfm"], folder)
        assert r.code == 0, r
        WindowsTest.inputs = folder
        WindowsTest.csv = {n: e2e.read(os.path.join(folder, n + ".csv")) for n in ("good", "other")}

    def start(self, program, *args, **options):
        return subprocess.Popen([e2e.OPTS.runner, program] + list(args), cwd=self.dir, **options)


class KillTests(WindowsTest):
    """A run ended outright leaves its temporary file to the system, which removes it."""

    def kill_from_linux(self):
        proc = self.start(e2e.OPTS.exe, "-q", "-f", "big.wfm", stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        deadline = time.time() + 120
        while not any(os.path.getsize(self.path(n)) > 0 for n in self.temporaries()):
            self.assertIsNone(proc.poll(), "ended before its temporary file held rows")
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)
        os.kill(proc.pid, signal.SIGKILL)  # the Wine process itself: nothing of it runs on
        self.assertEqual(proc.wait(timeout=60), -signal.SIGKILL)

    def terminate_from_windows(self):
        helper = self.start(e2e.OPTS.helper, "end-when-begun", e2e.windows_path(e2e.OPTS.exe),
                            "-q", "-f", "big.wfm", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = helper.communicate(timeout=180)
        self.assertEqual(helper.returncode, 0, (out, err))

    # (how the run ends, what big.csv held before: None for nothing)
    ENDS = [
        ("SIGKILL to the Wine process", kill_from_linux, b"the CSV file of an earlier run"),
        ("SIGKILL to the Wine process", kill_from_linux, None),
        ("TerminateProcess", terminate_from_windows, b"the CSV file of an earlier run"),
        ("TerminateProcess", terminate_from_windows, None),
    ]

    def test_nothing_left_behind(self):
        for name, end, before in self.ENDS:
            with self.subTest(end=name, before=before):
                self.fresh()
                self.take("big.wfm")
                if before is not None:
                    self.write("big.csv", before)
                expected = snapshot(self.dir)
                end(self)
                deadline = time.time() + SETTLE_SECONDS
                while self.temporaries() and time.time() < deadline:
                    time.sleep(0.05)
                self.assertFolder(expected)


class DeviceNameTests(WindowsTest):
    # (options, exit status, the one line on standard error: None for a success,
    # whose verbose line must show no size, as for any device)
    CASES = [
        (["-o", "nul.csv"], 1, r"^wfm2csv: good\.wfm: nul\.csv names a device on Windows "
                               r"\(status 5\)$"),
        (["-o", "aux.csv"], 1, r"^wfm2csv: good\.wfm: aux\.csv names a device on Windows "
                               r"\(status 5\)$"),
        (["-o", "com1.csv"], 1, r"^wfm2csv: good\.wfm: com1\.csv names a device on Windows "
                                r"\(status 5\)$"),
        (["-o", "nul .csv"], 1, r"^wfm2csv: good\.wfm: nul \.csv names a device on Windows "
                                r"\(status 5\)$"),
        (["-f", "-o", "LPT1.txt.csv"], 1, r"^wfm2csv: good\.wfm: LPT1\.txt\.csv names a device "
                                          r"on Windows \(status 5\)$"),
        (["-o", "NUL"], 0, None),
        (["-o", "nul"], 0, None),
        (["-o", "\\\\.\\NUL"], 0, None),
    ]

    def test_device_names(self):
        self.take("good.wfm")
        expected = snapshot(self.dir)
        for options, code, line in self.CASES:
            with self.subTest(options=options):
                r = self.run_cli("-v", *options, "good.wfm")
                self.assertEqual(r.code, code, r)
                if line:
                    self.assertOnlyLine(r, line)
                else:
                    # A device has no size: the line gives the bytes written to it.
                    self.assertOnlyLine(r, r"^good\.wfm -> %s \(([0-9.]+ [kM]?B), 5000 rows, "
                                           r"[0-9.]+ s\)$" % re.escape(options[-1]))
                    low, high = e2e.size_range(re.search(r"\(([^,]+),", r.err).group(1))
                    self.assertTrue(low <= len(self.csv["good"]) < high, r)
                self.assertFolder(expected, r)

    def test_similar_names_are_files(self):
        self.take("good.wfm")
        for name in ("nulx.csv", "aux_1.csv", "data.nul"):
            with self.subTest(name=name):
                r = self.run_cli("-o", name, "good.wfm")
                self.assertEqual(r.code, 0, r)
                self.assertEqual(e2e.read(self.path(name)), self.csv["good"])


class InUseTests(WindowsTest):
    # How the other program shares the CSV file it holds open for reading and
    # writing: none, or what it lets others do (read, write, delete).
    SHARES = ["none", "r", "w", "d", "rw", "rd", "wd", "rwd"]

    def test_held_open_with_each_share_mode(self):
        for share in self.SHARES:
            with self.subTest(share=share):
                self.fresh()
                self.take("good.wfm")
                self.write("out.csv", b"the CSV file open in a spreadsheet")
                expected = snapshot(self.dir)
                holder = self.start(e2e.OPTS.helper, "hold", "out.csv", share,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
                try:
                    self.assertEqual(holder.stdout.readline().strip(), b"held")
                    r = self.run_cli("-f", "-o", "out.csv", "good.wfm")
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=60)
                    holder.stdout.close()
                    holder.stderr.close()
                self.assertEqual(r.code, 1, r)
                self.assertOnlyLine(r, r"^wfm2csv: good\.wfm: out\.csv is in use by another "
                                       r"program; close it there and run again \(status 5\)$")
                self.assertFolder(expected, r)
                # As the sentence says: closed there, the same run succeeds.
                r = self.run_cli("-f", "-o", "out.csv", "good.wfm")
                self.assertEqual(r.code, 0, r)
                expected["out.csv"] = ("file", self.csv["good"])
                self.assertFolder(expected, r)


class RaceTests(WindowsTest):
    def test_two_processes_create_one_new_file(self):
        """Without -f, of two runs that create the same new file one wins."""
        self.take("good.wfm", "other.wfm")
        inputs = snapshot(self.dir)
        for attempt in range(4):
            with self.subTest(attempt=attempt):
                procs = [self.start(e2e.OPTS.exe, "-q", "-o", "same.csv", n,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                         for n in ("good.wfm", "other.wfm")]
                results = []
                for p in procs:
                    out, err = p.communicate(timeout=120)
                    results.append((p.returncode, e2e.Result(subprocess.CompletedProcess(
                        p.args, p.returncode, out, err)).err))
                e2e.assert_one_winner(self, results, inputs)
                os.remove(self.path("same.csv"))


def main():
    rest = e2e.parse_options("--helper")
    opts = e2e.OPTS
    if not opts.runner or not opts.helper:
        print("wfm2csv_windows.py: --runner and --helper are needed", file=sys.stderr)
        return 2
    opts.helper = os.path.abspath(opts.helper)
    opts.runner = os.path.abspath(opts.runner)
    inputs = tempfile.mkdtemp(prefix="wfm2csv-windows-inputs-")
    try:
        WindowsTest.make_inputs(inputs)
        suite = unittest.TestSuite(unittest.TestLoader().loadTestsFromTestCase(c) for c in (
            KillTests, DeviceNameTests, InUseTests, RaceTests))
        return 0 if e2e.run_suite(suite, rest).wasSuccessful() else 1
    finally:
        shutil.rmtree(inputs, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
