#!/usr/bin/env python3
"""Every path a run writes is claimed before anything is written, and the
walk of folder inputs is bounded: end to end through the real wfm2csv.

  plan_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]

Under Wine (--runner) the report's clashes run with the program's own
wildcard expansion too; links, permissions, signals and strace are native.
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)
from batch_e2e import IS_ROOT, NOBODY, files_below, native_only, report_lines  # noqa: E402
from e2e_support import snapshot  # noqa: E402

USAGE_TAIL = "Run 'wfm2csv --help' for the options and examples."


class PlanAttacks(e2e.TempDirTest):
    def two_inputs(self):
        """x.wfm and y.wfm, a list naming y.wfm, and an older x.csv."""
        for name, seed in (("x.wfm", 1), ("y.wfm", 2)):
            self.gen(name, "--channels", 1, "--length", 50, "--seed", seed)
        with open(self.path("list.txt"), "w") as f:
            f.write("y.wfm\n")
        with open(self.path("x.csv"), "w") as f:
            f.write("an older output\n")

    def test_report_on_a_path_of_the_run(self):
        """--report may name nothing else the run reads or writes: a usage
        error, and the folder is left as it was."""
        self.two_inputs()
        # (arguments, the clash the usage line names)
        cases = [
            (["--report", "x.wfm", "x.wfm", "y.wfm"], "it is the input x.wfm"),
            (["--report", "y.wfm", "x.wfm", "y.wfm"], "it is the input y.wfm"),
            (["--report", "list.txt", "x.wfm", "--files-from", "list.txt"],
             "it is the file list list.txt"),
            (["-f", "--report", "x.csv", "x.wfm", "y.wfm"], "it is also the output of x.wfm"),
            (["--report", "y.csv", "x.wfm", "y.wfm"], "it is also the output of y.wfm"),
            (["-F", "npy", "--describe", "--report", "x.json", "x.wfm"],
             "it is also the description of x.wfm"),
            (["-f", "-d", "out", "--report", os.path.join("out", "x.csv"), "x.wfm"],
             "it is also the output of x.wfm"),
        ]
        if e2e.OPTS.runner:
            # The program's own expansion of a pattern names the report's file.
            cases.append((["--report", "x.wfm", "*.wfm"], "it is the input x.wfm"))
        else:
            # Another name of an input is the input.
            os.link(self.path("x.wfm"), self.path("twin.wfm"))
            cases.append((["--report", "twin.wfm", "x.wfm"], "it is the input x.wfm"))
        for args, clash in cases:
            with self.subTest(args=args):
                before = snapshot(self.dir)
                r = self.run_cli(*args)
                report = args[args.index("--report") + 1]
                self.assertEqual((r.code, r.err.splitlines()),
                                 (2, ["wfm2csv: --report %s: %s" % (report, clash), USAGE_TAIL]),
                                 r)
                self.assertEqual(snapshot(self.dir), before)

    def test_report_replaced_only_with_f(self):
        self.two_inputs()
        with open(self.path("r.jsonl"), "w") as f:
            f.write("last week's report\n")
        r = self.run_cli("-d", "out", "--report", "r.jsonl", "x.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err.splitlines(), [
            "wfm2csv: r.jsonl: cannot create the report: it already exists (use -f to replace "
            "it)"], r)
        self.assertFalse(os.path.exists(self.path("out")), "a folder made for nothing")
        with open(self.path("r.jsonl")) as f:
            self.assertEqual(f.read(), "last week's report\n")
        r = self.run_cli("-f", "-j", "1", "-d", "out", "--report", "r.jsonl", "x.wfm", "y.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        with open(self.path("r.jsonl"), encoding="utf-8") as f:
            lines = report_lines(f.read())
        self.assertEqual([(l["input"], l["status"]) for l in lines], [("x.wfm", 0), ("y.wfm", 0)])


    def test_folders_made_for_failed_outputs_go_again(self):
        self.gen(os.path.join("caps", "a", "good.wfm"), "--channels", 1, "--length", 10)
        os.makedirs(self.path("caps", "b"))
        with open(self.path("caps", "b", "empty.wfm"), "wb"):
            pass
        # (the -d folder, what is below it afterwards, or None: not there)
        cases = [
            (os.path.join("out", "deep"), ["a/good.csv"]),
            (os.path.join("only_b", "deep"), None),
        ]
        for folder, left in cases:
            with self.subTest(folder=folder):
                inputs = ["caps"] if left else [os.path.join("caps", "b")]
                r = self.run_cli("-q", "-d", folder, *inputs)
                self.assertEqual(r.code, 1, r)
                self.assertIn("(status 2)", r.err)
                top = self.path(folder.split(os.sep)[0])
                if left is None:
                    self.assertFalse(os.path.exists(top), files_below(top))
                else:
                    self.assertEqual(files_below(self.path(folder)), left)
                    self.assertFalse(os.path.exists(self.path(folder, "b")))

    @native_only
    def test_folder_listed_but_not_entered_is_an_error(self):
        self.gen("caps/ok.wfm", "--channels", 1, "--length", 10)
        self.gen("caps/locked/hidden.wfm", "--channels", 1, "--length", 10)
        os.chmod(self.path("caps/locked"), 0o444)
        os.chmod(self.dir, 0o777)
        try:
            proc = subprocess.run([e2e.OPTS.exe, "-d", "out", "--report", "r.jsonl", "caps"],
                                  cwd=self.dir, capture_output=True, timeout=60,
                                  preexec_fn=(lambda: os.setuid(NOBODY)) if IS_ROOT else None)
        finally:
            os.chmod(self.path("caps/locked"), 0o755)
        self.assertEqual((proc.returncode, proc.stderr.decode().splitlines()),
                         (1, ["wfm2csv: caps/locked: cannot read the folder: Permission denied"]))
        with open(self.path("r.jsonl"), encoding="utf-8") as f:
            lines = report_lines(f.read())
        failed = [l for l in lines if l["status"] != 0]
        self.assertEqual([(l["input"], l["sentence"]) for l in failed],
                         [("caps/locked", "cannot read the folder: Permission denied")])
        self.assertEqual(files_below(self.path("out")), ["ok.csv"])

    @native_only
    def test_links_that_branch_and_rejoin_give_each_file_once(self):
        # Each level's folder links twice to the next: 2^levels routes to one file.
        levels = 22
        for i in range(levels):
            os.makedirs(self.path("tree", "l%d" % i))
        for i in range(levels - 1):
            for link in ("a", "b"):
                os.symlink(os.path.join("..", "l%d" % (i + 1)), self.path("tree", "l%d" % i, link))
        self.gen(os.path.join("tree", "l%d" % (levels - 1), "deep.wfm"), "--channels", 1,
                 "--length", 10)
        start = time.monotonic()
        r = self.run_cli("-q", "--follow", "-d", "out", os.path.join("tree", "l0"))
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertLess(time.monotonic() - start, 30)
        self.assertEqual(len(files_below(self.path("out"))), 1, files_below(self.path("out")))


    @native_only
    def test_report_names_exactly_the_outputs_on_disk(self):
        files = 300
        for i in range(files):
            self.gen("caps/%03d.wfm" % i, "--channels", 2, "--length", 20000, "--seed", i)
        rng = random.Random(33)
        for attempt in range(8):
            with self.subTest(attempt=attempt):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                if os.path.exists(self.path("r.jsonl")):
                    os.remove(self.path("r.jsonl"))
                proc = subprocess.Popen([e2e.OPTS.exe, "-q", "-j", "2", "-d", "out", "--report",
                                         "r.jsonl", "caps"], cwd=self.dir,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.time() + 60
                wanted = rng.randrange(5, files - 20)
                while proc.poll() is None:
                    self.assertLess(time.time(), deadline)
                    if os.path.isdir(self.path("out")) and \
                            len(os.listdir(self.path("out"))) >= wanted:
                        break
                    time.sleep(0.001)
                proc.send_signal(signal.SIGINT)
                err = proc.communicate(timeout=60)[1].decode()
                self.assertIn(proc.returncode, (0, 130), err)
                with open(self.path("r.jsonl"), encoding="utf-8") as f:
                    lines = report_lines(f.read())
                reported = sorted(os.path.basename(l["output"]) for l in lines
                                  if l["status"] == 0)
                on_disk = [n for n in files_below(self.path("out")) if n.endswith(".csv")]
                self.assertEqual(reported, on_disk)
                self.assertTrue(on_disk)


    @native_only
    def test_channels_and_window_open_the_input_once(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.gen("a.wfm", "--channels", 4, "--length", 5000)
        log = self.path("strace.log")
        # LeakSanitizer cannot run under ptrace: a sanitizer build leaves it out.
        quiet = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                     ":detect_leaks=0")
        proc = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat",
                               e2e.OPTS.exe, "-C", "CH3,CH1", "--from", "1000r", "--rows", "100",
                               "a.wfm"], cwd=self.dir, capture_output=True, timeout=120,
                              env=quiet)
        self.assertEqual(proc.returncode, 0, proc)
        with open(log) as f:
            opens = [line for line in f if '"a.wfm"' in line and "= -1" not in line]
        self.assertEqual(len(opens), 1, opens)
        self.assertTrue(os.path.exists(self.path("a.csv")))


if __name__ == "__main__":
    sys.exit(e2e.run_cases(PlanAttacks))
