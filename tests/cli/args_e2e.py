#!/usr/bin/env python3
"""File arguments as each system's users type them.

  args_e2e.py --exe wfm2csv[.exe] --generator tools/wfmgen.py [--runner tools/wine-run.sh]

Under Wine (--runner), wfm2csv.exe expands `*` and `?` itself, as Windows
programs do, and takes `/...`, `Z:/...`, drive-relative and UNC paths for its
inputs, -o and -d. Every output is compared with the one converted from the
file given by its plain name. The cases share one tree of inputs and are
grouped into few runs, since every start of a Windows program costs a
second or more. Natively, a `*` that reaches the program is part of a name.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

# The inputs below the tree's root, by the name a Windows user types, and the
# name of their output.
CONVERTED = {
    "a.wfm": "a.csv",
    "a[1].wfm": "a[1].csv",
    "B.wfm": "B.csv",
    "c.wfm": "c.csv",
    "captures\\run1.bin": "run1.csv",
    "captures\\run2.bin": "run2.csv",
    "captures\\run12.bin": "run12.csv",
    "测试 数据\\测试 1.wfm": "测试 1.csv",
}
# Files that `*.wfm` must not take: another extension that a short name would
# match, a hidden file (Wine hides names that start with a dot), and a folder.
NOT_MATCHED = ("x.wfmx", ".hidden.wfm", "dir.wfm\\inner.wfm")


def linux(root, windows_name):
    return os.path.join(root, *windows_name.split("\\"))


class WindowsArgsTest(unittest.TestCase):
    root = None  # the tree of inputs, its outputs made below it by each case
    reference = {}  # output name -> its bytes, converted from the plain name
    share = None  # the Wine prefix's link that makes the root \\localhost\SHARE

    @classmethod
    def setUpClass(cls):
        if not e2e.OPTS.runner:
            raise unittest.SkipTest("Windows's own argument handling: run under Wine")
        cls.root = tempfile.mkdtemp(prefix="wfm2csv-args-")
        seed = 1
        for name in CONVERTED:
            seed += 1
            path = linux(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            e2e.gen(path, "--channels", 1 + seed % 4, "--length", 1000 + 500 * seed,
                    "--shape", "noise", "--seed", seed)
        for name in NOT_MATCHED:
            path = linux(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(linux(cls.root, "a.wfm"), path)
        e2e.OPTS.runner = os.path.abspath(e2e.OPTS.runner)
        r = cls.run_in_root(["-q", "-d", "reference"] + list(CONVERTED))
        if r.code != 0:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise AssertionError(r)
        cls.reference = {out: e2e.read(os.path.join(cls.root, "reference", out))
                         for out in CONVERTED.values()}
        # Wine maps \\SERVER\SHARE\... to dosdevices/unc/SERVER/SHARE/... of
        # the prefix: wine-run.sh's for this build unless one is set.
        prefix = os.environ.setdefault(
            "WINEPREFIX", os.path.join(os.path.dirname(e2e.OPTS.exe), "wineprefix"))
        unc = os.path.join(prefix, "dosdevices", "unc", "localhost")
        os.makedirs(unc, exist_ok=True)
        cls.share = os.path.join(unc, os.path.basename(cls.root))
        os.symlink(cls.root, cls.share)

    @classmethod
    def tearDownClass(cls):
        if cls.share:
            os.remove(cls.share)
        if cls.root:
            shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def run_in_root(cls, args):
        return e2e.run_exe(e2e.OPTS.exe, e2e.OPTS.runner, args, cls.root)

    def unc(self, name=""):
        """The root's UNC path, or that of `name` below it."""
        return "\\\\localhost\\" + os.path.basename(self.root) + ("\\" + name if name else "")

    def assertOutputs(self, folder, names, result):
        """`folder` (Linux) holds exactly the outputs `names`, each as converted by name."""
        self.assertEqual(sorted(os.listdir(folder)), sorted(names), result)
        for name in names:
            self.assertEqual(e2e.read(os.path.join(folder, name)), self.reference[name],
                             (name, result))

    def test_patterns_in_a_batch(self):
        """Patterns among other arguments, two jobs at once: each match converted as by
        name; a pattern that matches nothing is named, and the run fails at its end."""
        r = self.run_in_root(["-q", "-j", "2", "-d", "out", "--report", "report.jsonl",
                              "*.wfm", "captures\\run?.bin", "测试 数据\\*.wfm",
                              "none*.wfm", "missing\\*.wfm"])
        self.assertEqual(r.code, 1, r)
        lines = r.err.splitlines()
        self.assertEqual(len(lines), 2, r)
        self.assertEqual(lines[0], "wfm2csv: none*.wfm: no file matches this pattern", r)
        self.assertRegex(lines[1], r"^wfm2csv: missing\\\*\.wfm: cannot read the folder: .+", r)
        taken = [n for n in CONVERTED if n != "captures\\run12.bin"]
        self.assertOutputs(self.path("out"), [CONVERTED[n] for n in taken], r)
        with open(self.path("report.jsonl"), encoding="utf-8") as f:
            inputs = sorted(json.loads(line)["input"] for line in f)
        # The folder part as typed, the name as the folder holds it.
        self.assertEqual(inputs, sorted(taken), r)

    def test_matches_in_order(self):
        """Sorted by name with letter case ignored, code by code: `a.wfm` before
        `a[1].wfm` ('.' before '['), `B.wfm` between `a` and `c`."""
        r = self.run_in_root(["--info", "c.wfm", "*.wfm", "captures\\run?.bin"])
        self.assertEqual(r.code, 0, r)
        named = [line.rsplit(": ", 1)[0] for line in r.out.splitlines()
                 if line.endswith(" bytes") and ": " in line and not line.startswith(" ")]
        self.assertEqual(named, ["c.wfm", "a.wfm", "a[1].wfm", "B.wfm", "c.wfm",
                                 "captures\\run1.bin", "captures\\run2.bin"], r)

    def test_every_form_of_input_path(self):
        """Outputs beside inputs given relative, with brackets, with forward slashes from
        the drive (`Z:/...`) and from its root (`/...`), drive-relative and by UNC."""
        r = self.run_in_root(["-q", "a[1].wfm", "Z:" + self.root + "/c.wfm",
                              self.root + "/B.wfm", "Z:captures\\run1.bin",
                              "Z:captures/run2.bin",
                              self.unc("captures\\run12.bin"), self.unc("测试 数据\\测试 1.wfm")])
        self.assertEqual((r.code, r.err), (0, ""), r)
        for name in CONVERTED:
            if name == "a.wfm":
                continue
            out = os.path.join(os.path.dirname(linux(self.root, name)), CONVERTED[name])
            self.assertEqual(e2e.read(out), self.reference[CONVERTED[name]], (name, r))

    def test_output_folders_by_unc_and_drive(self):
        """-d as a UNC path, and drive-relative with forward slashes; a pattern
        through a UNC path, and a path from the drive's root with backslashes."""
        r = self.run_in_root(["-q", "-d", self.unc("by unc"), self.unc("captures\\run?.bin"),
                              self.root.replace("/", "\\") + "\\a.wfm"])
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertOutputs(self.path("by unc"), ["run1.csv", "run2.csv", "a.csv"], r)
        r = self.run_in_root(["-q", "-d", "Z:drive/relative", "测试 数据\\测试 1.wfm"])
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertOutputs(self.path("drive", "relative"), ["测试 1.csv"], r)

    def test_one_output_by_every_form(self):
        """-o by UNC, drive-relative, and with forward slashes from the root."""
        cases = [
            (self.unc("测试 数据\\by unc.csv"), ("测试 数据", "by unc.csv"), "B.wfm"),
            ("Z:captures\\drive.csv", ("captures", "drive.csv"), "c.wfm"),
            (self.root + "/slash.csv", ("slash.csv",), "a[1].wfm"),
        ]
        for output, where, source in cases:
            with self.subTest(output=output):
                r = self.run_in_root(["-q", "-o", output, source])
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(e2e.read(self.path(*where)), self.reference[CONVERTED[source]])

    def test_slash_question_mark_is_a_pattern(self):
        """`/?` is a pattern like any other (a one-letter name at the root of
        the drive, Z: being /), never a request for the help."""
        at_root = [n for n in os.listdir("/") if len(n) == 1 and os.path.isfile("/" + n)]
        if at_root:
            self.skipTest("/ holds one-letter files, which /? would take: %s" % at_root)
        r = self.run_in_root(["/?"])
        self.assertEqual((r.code, r.out, r.err),
                         (1, "", "wfm2csv: /?: no file matches this pattern\n"), r)

    def test_files_from_names_are_never_expanded(self):
        """The names of a --files-from list are taken as written: a pattern
        there names a file (which Windows cannot hold), a name with brackets
        is itself."""
        listed = ["*.wfm", "captures\\run?.bin", "a[1].wfm"]
        with open(self.path("list.txt"), "w", encoding="utf-8") as f:
            f.write("".join(name + "\n" for name in listed))
        try:
            r = self.run_in_root(["-q", "-d", "listed", "--files-from", "list.txt"])
        finally:
            os.remove(self.path("list.txt"))
        self.assertEqual(r.code, 1, r)
        lines = r.err.splitlines()
        self.assertEqual(len(lines), 2, r)
        for line, name in zip(lines, listed):
            self.assertTrue(line.startswith("wfm2csv: %s: cannot open the waveform file" % name)
                            and line.endswith("(status 1)"), r)
        self.assertOutputs(self.path("listed"), ["a[1].csv"], r)

    def path(self, *parts):
        return os.path.join(self.root, *parts)


class PosixArgsTest(e2e.TempDirTest):
    def setUp(self):
        if e2e.OPTS.runner:
            self.skipTest("the shell expands patterns on POSIX systems only")
        super().setUp()

    def test_a_star_is_part_of_a_name(self):
        """A pattern that reaches the program (quoted in the shell) names a file."""
        self.gen("a.wfm")
        r = self.run_cli("-q", "*.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertRegex(r.err, r"^wfm2csv: \*\.wfm: cannot open the waveform file: .+ \(status 1\)\n$")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.wfm"], r)


def main():
    status = e2e.run_cases(WindowsArgsTest)
    return e2e.run_cases(PosixArgsTest) or status


if __name__ == "__main__":
    sys.exit(main())
