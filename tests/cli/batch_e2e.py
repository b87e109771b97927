#!/usr/bin/env python3
"""wfm2csv's batches end to end: folders as inputs, the tree kept below -d,
--files-from (lines and NUL), the --report lines, an interrupted batch's
report, and the batches page's re-run of a batch's failures.

  batch_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]

Under Wine (--runner) the cases of links, permissions and signals are
skipped; folders, Unicode names and file lists run on both systems.
"""

import base64
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534


def native_only(test):
    """Links, permissions and signals: the native build only."""
    def run(self):
        if e2e.OPTS.runner or os.name != "posix":
            self.skipTest("POSIX links, permissions and signals")
        return test(self)
    run.__name__ = test.__name__
    return run


def slashed(text):
    """The Windows build joins the names it finds with backslashes."""
    return text.replace("\\", "/")


def report_lines(text):
    return [json.loads(line) for line in text.splitlines()]


BATCHES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                       "batches.md")


def readme_recipe():
    """The commands of the batches page that list a batch's failures and
    convert them again: its console block's commands ('$ ', continued by
    '> ') that run wfm2csv and jq: not the broken capture it makes, nor the
    'echo $?' it shows."""
    with open(BATCHES, encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"^```console\n(.*?)^```", text, re.S | re.M)
    block = next((b for b in blocks if "--files-from -" in b), None)
    assert block, "docs/batches.md has no console block that re-runs the failures"
    commands = []
    for line in block.splitlines():
        if line.startswith("$ "):
            commands.append(line[2:])
        elif line.startswith("> ") and commands:
            commands[-1] += "\n" + line[2:]
    kept = [c for c in commands if c.startswith(("wfm2csv", "jq"))]
    assert len(kept) == 3, kept
    return "\n".join(kept) + "\n"


def report_name(line, member):
    """A report's name as bytes: its base64 member when it has one."""
    if member + "_base64" in line:
        return base64.b64decode(line[member + "_base64"], validate=True)
    return line[member].encode()


def files_below(folder):
    """The files below `folder`, as sorted relative paths with slashes."""
    found = []
    for root, _, names in os.walk(folder):
        for n in names:
            found.append(os.path.relpath(os.path.join(root, n), folder).replace(os.sep, "/"))
    return sorted(found)


class BatchTests(e2e.TempDirTest):
    def run_input(self, data, *args):
        """Runs the program with `data` (bytes) on its standard input."""
        proc = subprocess.run(e2e.command(e2e.OPTS.exe, e2e.OPTS.runner, args), cwd=self.dir,
                              input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
        return e2e.Result(proc)

    def tree(self):
        """Nested folders, upper-case extensions, Unicode names, same names in
        two folders, files that are no waveform file."""
        for name in ("caps/a/run1.wfm", "caps/a/deep/X.BIN", "caps/b/run1.wfm",
                     "caps/b/Upper.Wfm", "caps/数据/メモ.wfm"):
            self.gen(name, "--channels", 1, "--length", 10)
        for name in ("caps/notes.txt", "caps/a/run1.csv.bak", "caps/b/wfm"):
            with open(self.path(name), "wb") as f:
                f.write(b"not a capture")

    def test_folders_walked_and_mirrored(self):
        self.tree()
        mirrored = ["a/deep/X.csv", "a/run1.csv", "b/Upper.csv", "b/run1.csv", "数据/メモ.csv"]
        # (arguments, outputs below out/, the order of the report's inputs)
        cases = [
            (["-d", "out", "caps"], mirrored,
             ["caps/a/deep/X.BIN", "caps/a/run1.wfm", "caps/b/Upper.Wfm", "caps/b/run1.wfm",
              "caps/数据/メモ.wfm"]),
            (["-d", "out", "caps/"], mirrored, None),
            (["-d", "out/", "caps/b"], ["Upper.csv", "run1.csv"],
             ["caps/b/Upper.Wfm", "caps/b/run1.wfm"]),
            (["-d", "out", "-F", "npy", "caps/a"], ["deep/X.npy", "run1.npy"], None),
        ]
        for args, outputs, order in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                r = self.run_cli("-q", "-j", "1", "--report", "-", *args)
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(files_below(self.path("out")), outputs)
                lines = report_lines(r.out)
                if order:
                    self.assertEqual([slashed(l["input"]) for l in lines], order)
                self.assertTrue(all(l["status"] == 0 for l in lines), lines)
                shutil.rmtree(self.path("out"), ignore_errors=True)

    def test_outputs_beside_the_inputs_without_d(self):
        self.tree()
        r = self.run_cli("-q", "caps/b")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(files_below(self.path("caps/b")),
                         ["Upper.Wfm", "Upper.csv", "run1.csv", "run1.wfm", "wfm"])

    def test_same_output_names_both_inputs(self):
        self.tree()
        # A file given flat and a folder's file that land on one output.
        r = self.run_cli("-d", "out", "caps/a/run1.wfm", "caps/b")
        self.assertEqual(r.code, 2, r)
        self.assertEqual(slashed(r.err).splitlines(),
                         ["wfm2csv: caps/b/run1.wfm: out/run1.csv is also the output of "
                          "caps/a/run1.wfm",
                          "Run 'wfm2csv --help' for the options and examples."])
        # Found before anything is written: not even -d's folder is made.
        self.assertFalse(os.path.exists(self.path("out")))

    def test_empty_folder_is_told(self):
        os.makedirs(self.path("empty/inner"))
        r = self.run_cli("-d", "out", "empty")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(slashed(r.err),
                         "wfm2csv: empty: no waveform file (.wfm, .bin) in this folder\n")

    def test_files_from(self):
        self.tree()
        self.gen("with space/a b.wfm", "--channels", 1, "--length", 10)
        lines = "caps/a/run1.wfm\r\n\ncaps/b\nwith space/a b.wfm\n"
        # (how the list is given, its bytes, more arguments, outputs below out/)
        cases = [
            ("file", lines.encode(), ["-d", "out"], None),
            ("stdin", lines.encode(), ["-d", "out"], None),
            ("stdin", lines.replace("\r\n", "\0").replace("\n", "\0").encode(),
             ["-0", "-d", "out"], None),
            # The list mixes with arguments, which come first.
            ("stdin", b"with space/a b.wfm", ["-d", "out", "caps/b/Upper.Wfm"],
             ["Upper.csv", "a b.csv"]),
        ]
        for how, data, args, outputs in cases:
            with self.subTest(how=how, args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                if how == "file":
                    with open(self.path("list.txt"), "wb") as f:
                        f.write(data)
                    r = self.run_cli("-q", "--files-from", "list.txt", *args)
                else:
                    r = self.run_input(data, "-q", "--files-from", "-", *args)
                # caps/a/run1.wfm and caps/b's run1.wfm share out/run1.csv:
                # a usage error before anything is written.
                if outputs is None:
                    self.assertEqual(r.code, 2, r)
                    self.assertIn("out/run1.csv is also the output of caps/a/run1.wfm",
                                  slashed(r.err))
                    self.assertEqual(files_below(self.path("out")), [], r)
                    continue
                self.assertEqual(r.code, 0, r)
                self.assertEqual(files_below(self.path("out")), outputs, r)
                shutil.rmtree(self.path("out"), ignore_errors=True)

    @native_only
    def test_files_from_nul_keeps_line_ends_in_names(self):
        self.gen("two\nlines.wfm", "--channels", 1, "--length", 10)
        self.gen("tab\tand space .BIN", "--channels", 1, "--length", 10)
        r = self.run_input(b"two\nlines.wfm\0tab\tand space .BIN\0", "-q", "-j", "1", "-0",
                           "--files-from", "-", "--report", "r.jsonl")
        self.assertEqual((r.code, r.err), (0, ""), r)
        for name in ("two\nlines.csv", "tab\tand space .csv"):
            self.assertTrue(os.path.exists(self.path(name)), name)
        with open(self.path("r.jsonl"), encoding="utf-8") as f:
            self.assertEqual([l["input"] for l in report_lines(f.read())],
                             ["two\nlines.wfm", "tab\tand space .BIN"])

    def test_files_from_a_line_holding_a_nul_is_refused(self):
        for name in ("a.wfm", "b.wfm", "c.wfm"):
            self.gen(name, "--channels", 1, "--length", 10)
        before = {n: e2e.read(self.path(n)) for n in ("a.wfm", "b.wfm", "c.wfm")}
        why = ": a name holds a NUL byte (use -0 for NUL-separated lists)"
        # (how the list is given, its bytes, more arguments, lines refused,
        # outputs made). Cut at the NUL, the names would be a.wfm or b.wfm:
        # the same outputs, or the input itself.
        cases = [
            ("file", b"a.wfm\nb.wfm\0junk\r\nc.wfm\n", ["-f"], [2], ["a.csv", "c.csv"]),
            ("stdin", b"b.wfm\0.wfm\nc.wfm", ["-f"], [1], ["c.csv"]),
            ("file", b"a.wfm\0x.wfm\n\na.wfm\0y.wfm\nc.wfm\n", ["-f", "-d", "out"], [1, 3],
             ["out/c.csv"]),
            ("stdin", b"a.wfm\0x.wfm\na.wfm\0y.wfm\n", ["-f", "-d", "out", "b.wfm"], [1, 2],
             ["out/b.csv"]),
        ]
        for how, data, args, refused, outputs in cases:
            with self.subTest(data=data, args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                for name in ("a.csv", "b.csv", "c.csv"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                if how == "file":
                    with open(self.path("list.txt"), "wb") as f:
                        f.write(data)
                    r = self.run_cli("-q", "-j", "1", "--files-from", "list.txt", *args)
                else:
                    r = self.run_input(data, "-q", "-j", "1", "--files-from", "-", *args)
                source = "list.txt" if how == "file" else "standard input"
                self.assertEqual(r.code, 1, r)
                self.assertEqual(r.err.splitlines(),
                                 ["wfm2csv: %s: line %d%s" % (source, n, why) for n in refused])
                # Nothing else is made: no CSV under an input's name.
                made = [n for n in files_below(self.dir) if n not in before and n != "list.txt"]
                self.assertEqual(made, outputs)
                for name, data_before in before.items():
                    self.assertEqual(e2e.read(self.path(name)), data_before, name)

    def test_file_list_errors(self):
        # (arguments, exit status, start of the first line)
        cases = [
            (["--files-from", "nosuch.txt"], 1,
             "wfm2csv: nosuch.txt: cannot read the list of files: "),
            # A folder opens on Linux and fails at its first read: no list.
            (["--files-from", "."], 1, "wfm2csv: .: cannot read the list of files: "),
            (["-0", "x.wfm"], 2, "wfm2csv: --null requires --files-from"),
            (["--files-from", "-", "--files-from", "-"], 2,
             "wfm2csv: --files-from - reads standard input once"),
            (["-o", "x.csv", "--files-from", "-"], 2,
             "wfm2csv: -o names the output of exactly one input file"),
            (["-o", "-", "--report", "-", "x.wfm"], 2,
             "wfm2csv: --report - writes to standard output, which -o - already writes to"),
            (["--info", "--report", "r.jsonl", "x.wfm"], 2,
             "wfm2csv: --report and --info cannot be used together"),
        ]
        for args, code, start in cases:
            with self.subTest(args=args):
                r = self.run_input(b"", *args)
                self.assertEqual(r.code, code, r)
                self.assertTrue(r.err.startswith(start), r)

    def test_a_report_line_for_each_status(self):
        self.gen("ok.wfm", "--channels", 2, "--length", 100)
        self.gen("skip.wfm", "--channels", 1, "--length", 10)
        self.gen("empty.wfm", "--fault", "empty")
        self.gen("magic.wfm", "--fault", "bad-magic")
        open(self.path("skip.csv"), "wb").close()
        r = self.run_cli("-q", "-n", "-j", "1", "--report", "r.jsonl", "ok.wfm", "skip.wfm",
                         "empty.wfm", "magic.wfm", "nosuch.wfm")
        self.assertEqual(r.code, 1, r)
        with open(self.path("r.jsonl"), encoding="utf-8") as f:
            lines = {l["input"]: l for l in report_lines(f.read())}
        keys = ["input", "output", "format", "status", "sentence", "reason", "rows", "bytes",
                "seconds", "skipped"]
        self.assertTrue(all(list(l) == keys for l in lines.values()), lines)
        # (input, status, start of the sentence, a system reason, skipped)
        cases = [
            ("ok.wfm", 0, "converted", False, False),
            ("skip.wfm", 0, "skipped: skip.csv exists", False, True),
            ("empty.wfm", 2, "the waveform file is empty", False, False),
            ("magic.wfm", 7, "not a waveform file", False, False),
            ("nosuch.wfm", 1, "cannot open the waveform file", True, False),
        ]
        self.assertEqual(sorted(lines), sorted(c[0] for c in cases))
        for name, status, sentence, reason, skipped in cases:
            with self.subTest(name=name):
                line = lines[name]
                self.assertEqual((line["status"], line["skipped"], line["format"]),
                                 (status, skipped, "csv"))
                self.assertTrue(line["sentence"].startswith(sentence), line)
                self.assertEqual(bool(line["reason"]), reason, line)
                self.assertEqual(line["output"], name[:-4] + ".csv")
        ok = lines["ok.wfm"]
        self.assertEqual((ok["rows"], ok["bytes"]), (100, os.path.getsize(self.path("ok.csv"))))
        self.assertGreaterEqual(ok["seconds"], 0)
        # An output that exists, without -f: status 5, nothing replaced.
        r = self.run_cli("-q", "--report", "-", "ok.wfm")
        self.assertEqual(r.code, 1, r)
        line = report_lines(r.out)[0]
        self.assertEqual((line["status"], line["sentence"]),
                         (5, "ok.csv already exists (use -f to replace it)"))

    @native_only
    def test_readme_reruns_the_failures_whatever_their_names(self):
        """The batches page's commands, through each POSIX shell there is: a name
        that is not UTF-8 and one holding a line end fail, and the re-run from
        the report names exactly those files."""
        if not (shutil.which("jq") and shutil.which("base64")):
            self.skipTest("jq and base64 are needed")
        self.gen("captures/good.wfm", "--channels", 1, "--length", 10)
        root = os.fsencode(self.dir)
        failing = [b"captures/bad\xff.wfm", b"captures/sub/two\nlines.wfm"]
        os.makedirs(os.path.join(root, b"captures/sub"))
        for name in failing:
            open(os.path.join(root, name), "wb").close()  # empty: status 2
        os.makedirs(self.path("bin"))
        os.symlink(e2e.OPTS.exe, self.path("bin", "wfm2csv"))
        env = dict(os.environ,
                   PATH=self.path("bin") + os.pathsep + os.environ.get("PATH", os.defpath))
        script = readme_recipe()
        listed = sorted("2 %s: the waveform file is empty\n" % n.decode("utf-8", "replace")
                        for n in failing)
        shells = {}
        for shell in ("sh", "dash", "bash"):
            if shutil.which(shell):
                shells.setdefault(os.path.realpath(shutil.which(shell)), shell)
        for shell in shells.values():
            with self.subTest(shell=shell):
                shutil.rmtree(self.path("csv"), ignore_errors=True)
                for name in ("run.jsonl", "rerun.jsonl"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                proc = subprocess.run([shell, "-c", script], cwd=self.dir, env=env,
                                      capture_output=True, timeout=120)
                # The re-run's files fail again: its status is the script's.
                self.assertEqual(proc.returncode, 1, proc)
                out = proc.stdout.decode()
                self.assertIn(out, {"".join(p) for p in itertools.permutations(listed)})
                with open(self.path("run.jsonl"), encoding="utf-8") as f:
                    run = report_lines(f.read())
                self.assertEqual(sorted(report_name(l, "input") for l in run),
                                 sorted(failing + [b"captures/good.wfm"]))
                bad = [l for l in run if "input_base64" in l]
                self.assertEqual([(l["input"], report_name(l, "output")) for l in bad],
                                 [("captures/bad\ufffd.wfm", b"csv/bad\xff.csv")])
                with open(self.path("rerun.jsonl"), encoding="utf-8") as f:
                    rerun = report_lines(f.read())
                self.assertEqual(sorted(report_name(l, "input") for l in rerun), failing)
                self.assertEqual(sorted(report_name(l, "output") for l in rerun),
                                 [b"csv/bad\xff.csv", b"csv/two\nlines.csv"])
                self.assertTrue(all(l["status"] == 2 for l in rerun), rerun)
                self.assertEqual(files_below(self.path("csv")), ["good.csv"])

    @native_only
    def test_links_and_unreadable_folders(self):
        self.tree()
        os.symlink("..", self.path("caps/a/loop"))
        os.symlink("../b", self.path("caps/a/to_b"))
        os.makedirs(self.path("caps/locked"))
        self.gen("caps/locked/hidden.wfm", "--channels", 1, "--length", 10)
        os.chmod(self.path("caps/locked"), 0)
        try:
            self.walk_cases()
        finally:
            os.chmod(self.path("caps/locked"), 0o755)

    def walk_cases(self):
        out = os.path.join(self.dir, "out")
        mirrored = ["a/deep/X.csv", "a/run1.csv", "b/Upper.csv", "b/run1.csv", "数据/メモ.csv"]
        denied = "wfm2csv: caps/locked: cannot read the folder: Permission denied"
        loop = "wfm2csv: caps/a/loop: not followed: it leads back to a folder being walked"
        # b was reached through a/to_b first: its files are taken once.
        again = "wfm2csv: caps/b: not walked again: another route reached it first"
        # (arguments, exit status, lines, outputs below out/)
        cases = [
            ([], 1, [denied], mirrored),
            (["--follow"], 1, [loop, again, denied],
             mirrored[:2] + ["a/to_b/Upper.csv", "a/to_b/run1.csv"] + mirrored[4:]),
        ]
        for args, code, lines, outputs in cases:
            with self.subTest(args=args):
                shutil.rmtree(out, ignore_errors=True)
                # Root reads any folder: the program runs as nobody then.
                os.chmod(self.dir, 0o777)
                proc = subprocess.run([e2e.OPTS.exe, "-d", out] + args + ["caps"], cwd=self.dir,
                                      capture_output=True, timeout=120,
                                      preexec_fn=(lambda: os.setuid(NOBODY)) if IS_ROOT else None)
                err = proc.stderr.decode()
                self.assertEqual((proc.returncode, err.splitlines()), (code, lines), err)
                self.assertEqual(files_below(out), outputs)
                shutil.rmtree(out, ignore_errors=True)

    def big_started(self, proc):
        """The small files are placed and the last (big) one is being written."""
        out = self.path("out")
        if not os.path.isdir(out):
            return False
        placed = [n for n in os.listdir(out) if n.endswith(".csv")]
        return len(placed) == 5 and bool(e2e.outputs_in_progress(proc.pid, out))

    # (how the batch ends, its exit status, where the report goes: a file
    # (its path) or standard output (-), whether temporary files are named)
    ENDS = [
        ("SIGINT", signal.SIGINT, 130, "r.jsonl", False),
        ("SIGKILL, the report on standard output", signal.SIGKILL, -signal.SIGKILL, "-", False),
        ("SIGKILL, the report in a named temporary file", signal.SIGKILL, -signal.SIGKILL,
         "r.jsonl", True),
    ]

    @native_only
    def test_interrupted_batch_reports_exactly_the_finished_files(self):
        """Each report line is handed to the system as its file ends: even a
        batch killed outright leaves those of the files it placed."""
        small = [self.gen("caps/%02d.wfm" % i, "--channels", 1, "--length", 10)
                 for i in range(5)]
        for name, sig, code, report, named in self.ENDS:
            with self.subTest(end=name):
                for leftover in ("out", "r.jsonl", "stdout"):
                    if os.path.isdir(self.path(leftover)):
                        shutil.rmtree(self.path(leftover))
                    elif os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))
                returncode, text = self.interrupt_batch(sig, report, named)
                self.assertEqual(returncode, code)
                self.assertTrue(text.endswith("\n"), text)
                lines = report_lines(text)
                self.assertEqual([l["input"] for l in lines], small)
                self.assertTrue(all(l["status"] == 0 for l in lines), lines)
                placed = [n for n in files_below(self.path("out")) if e2e.TEMPORARY not in n]
                self.assertEqual(placed, ["%02d.csv" % i for i in range(5)])

    def interrupt_batch(self, sig, report, named):
        """Converts caps/ (five small files, then a big one) into out/ with
        the report at `report`; sends `sig` once the small files are placed
        and the big one is being written. Returns the report's text: on
        standard output, at its path, or, for a killed run, in its named
        temporary file, with the exit status."""
        length = 4_000_000
        env = dict(os.environ, KORVANE_TEST_NO_TMPFILE="1") if named else None
        for attempt in range(3):
            self.gen("caps/zz_big.wfm", "--channels", 4, "--length", length, "--shape", "noise")
            with open(self.path("stdout"), "wb") as stdout:
                proc = subprocess.Popen([e2e.OPTS.exe, "-q", "-j", "1", "-d", "out", "--report",
                                         report, "caps"], cwd=self.dir, stdout=stdout,
                                        stderr=subprocess.PIPE, env=env)
            deadline = time.time() + 60
            while proc.poll() is None and not self.big_started(proc):
                self.assertLess(time.time(), deadline, "the big file never started")
                time.sleep(0.002)
            if proc.poll() is None:
                proc.send_signal(sig)
                proc.communicate(timeout=60)
                break
            proc.communicate()
            shutil.rmtree(self.path("out"))
            length *= 4
        else:
            self.fail("every conversion finished before it could be interrupted")
        if report == "-":
            return proc.returncode, e2e.read(self.path("stdout")).decode("utf-8")
        self.assertEqual(e2e.read(self.path("stdout")), b"")
        if sig == signal.SIGKILL:
            self.assertFalse(os.path.exists(self.path(report)))
            left = [n for n in os.listdir(self.dir) if n.startswith(report + e2e.TEMPORARY)]
            self.assertEqual(len(left), 1, os.listdir(self.dir))
            report = left[0]
        with open(self.path(report), encoding="utf-8") as f:
            return proc.returncode, f.read()

if __name__ == "__main__":
    sys.exit(e2e.run_cases(BatchTests))
