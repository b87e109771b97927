#!/usr/bin/env python3
"""wfm2csv end to end, through waveform files made by tools/wfmgen.py.

  wfm2csv_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]
                 [--compare-with OTHER_EXE [--only-compare]]

--runner runs the program through a launcher (tools/wine-run.sh for the
Windows build). --compare-with converts the same files with a second build
(run directly) and requires the same bytes, exit statuses and messages;
--only-compare runs just that, and exits with 77 (skipped) when the program
or Wine is not there. Any failed check fails the test run.
"""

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
from e2e_support import (FINISHED_LINE, REPEAT_SECONDS, TempDirTest, command,  # noqa: E402
                         handles, read, run_exe, size_range, snapshot, thread_waits,
                         wait_handled, wait_until)


class ConvertTests(TempDirTest):
    def test_one_file_beside_its_input(self):
        self.gen("run1.wfm", "--channels", 2, "--length", 1000, "--shape", "sine,ramp")
        r = self.run_cli("run1.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.out, "")
        self.assertEqual(r.err, "")  # not a terminal: nothing but errors
        csv = read(self.path("run1.csv"))
        lines = csv.split(b"\r\n")
        self.assertEqual(lines[0], b"Device Name,Tessal TDS2104")
        self.assertEqual(lines[20], b"Num,CH1,CH2")
        rows = self.data_rows("run1.csv")
        self.assertEqual(len(rows), 1000)
        self.assertEqual(rows[0].split(b",")[0], b"0")
        self.assertEqual(rows[-1].split(b",")[0], b"999")
        self.assertEqual(len(rows[500].split(b",")), 3)

    def test_values_in_volts(self):
        # const shape: every sample is the center code; code 128 + 25 is one
        # division above zero, minus the offset.
        self.gen("c.bin", "--channels", 2, "--length", 10, "--shape", "const",
                 "--center", "153,128", "--scale", "0.5,2", "--offset", "0,0.5")
        r = self.run_cli("c.bin")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.data_rows("c.csv")[3], b"3,0.5,-0.5")

    def test_many_files_at_once(self):
        names = []
        for i, shape in enumerate(["sine", "square", "noise", "ramp", "sine"]):
            names.append(self.gen("cap%d.wfm" % i, "--channels", 1 + i % 4,
                                  "--length", 2000 + 137 * i, "--shape", shape, "--seed", i))
        r = self.run_cli("-j", "3", *names)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "")
        together = {n: read(self.path(n[:-4] + ".csv")) for n in names}
        for n in names:  # the same bytes as one at a time
            r = self.run_cli("-f", "-j", "1", "-o", "single.csv", n)
            self.assertEqual(r.code, 0, r)
            self.assertEqual(read(self.path("single.csv")), together[n], n)

    def test_output_option(self):
        self.gen("a.wfm", "--length", 300)
        os.mkdir(self.path("out"))
        r = self.run_cli("-o", os.path.join("out", "named.csv"), "a.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(os.path.exists(self.path("out", "named.csv")))
        self.assertFalse(os.path.exists(self.path("a.csv")))

    def test_output_option_takes_one_input(self):
        self.gen("a.wfm", "--length", 300)
        self.gen("b.wfm", "--length", 300)
        r = self.run_cli("-o", "x.csv", "a.wfm", "b.wfm")
        self.assertEqual(r.code, 2, r)
        self.assertIn("-o", r.err)
        self.assertFalse(os.path.exists(self.path("x.csv")))

    def test_dir_option(self):
        self.gen("a.wfm", "--length", 300)
        self.gen(os.path.join("caps.v2", "b.bin"), "--length", 300)
        self.gen(os.path.join("caps.v2", "noext"), "--length", 300)
        r = self.run_cli("-d", os.path.join("new", "out"), "a.wfm",
                         os.path.join("caps.v2", "b.bin"), os.path.join("caps.v2", "noext"))
        self.assertEqual(r.code, 0, r)
        self.assertEqual(sorted(os.listdir(self.path("new", "out"))),
                         ["a.csv", "b.csv", "noext.csv"])
        self.assertEqual(sorted(os.listdir(self.path("caps.v2"))), ["b.bin", "noext"])

    def test_same_output_twice_in_one_batch(self):
        self.gen(os.path.join("x", "run.wfm"), "--length", 300, "--seed", 1)
        self.gen(os.path.join("y", "run.wfm"), "--length", 300, "--seed", 2, "--shape", "noise")
        r = self.run_cli("-d", "out", os.path.join("x", "run.wfm"), os.path.join("y", "run.wfm"))
        self.assertEqual(r.code, 2, r)
        self.assertIn("is also the output of x/run.wfm\n", r.err.replace("\\", "/"))
        self.assertEqual(len(r.err.splitlines()), 2, r)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_existing_output_left_alone(self):
        self.gen("a.wfm", "--length", 300)
        self.gen("b.wfm", "--length", 300)
        with open(self.path("a.csv"), "wb") as f:
            f.write(b"keep me")
        r = self.run_cli("a.wfm", "b.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err.splitlines(),
                         ["wfm2csv: a.wfm: a.csv already exists (use -f to replace it)"], r)
        self.assertEqual(read(self.path("a.csv")), b"keep me")
        self.assertTrue(os.path.exists(self.path("b.csv")))  # the others go on

    def test_force_replaces(self):
        self.gen("a.wfm", "--length", 300)
        with open(self.path("a.csv"), "wb") as f:
            f.write(b"old")
        r = self.run_cli("-f", "a.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(read(self.path("a.csv")).startswith(b"Device Name,"))
        r = self.run_cli("--force", "a.wfm")
        self.assertEqual(r.code, 0, r)

    def test_never_writes_over_its_input(self):
        self.gen("a.wfm", "--length", 300)
        before = read(self.path("a.wfm"))
        r = self.run_cli("-f", "-o", "a.wfm", "a.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err.splitlines(),
                         ["wfm2csv: a.wfm: the CSV path is the waveform file itself (status 5)"])
        self.assertEqual(read(self.path("a.wfm")), before)
        # An input named .csv would be its own output: refused without -f too.
        shutil.copy(self.path("a.wfm"), self.path("b.csv"))
        r = self.run_cli("b.csv")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(read(self.path("b.csv")), before)

    def test_missing_input(self):
        r = self.run_cli("nosuch.wfm")
        self.assertEqual(r.code, 1, r)
        # The system's reason follows ("No such file or directory" here,
        # "File not found" or "The system cannot find the file specified" on Windows).
        self.assertRegex(r.err, r"^wfm2csv: nosuch\.wfm: cannot open the waveform file: "
                                r"(No such file or directory|.*not find.*|File not found) "
                                r"\(status 1\)\n$")
        self.assertFalse(os.path.exists(self.path("nosuch.csv")))

    def test_foreign_file(self):
        with open(self.path("notes.txt"), "wb") as f:
            f.write(b"These are not the samples you are looking for.\n" * 40)
        r = self.run_cli("notes.txt")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err, "wfm2csv: notes.txt: not a waveform file (status 7)\n")
        self.assertFalse(os.path.exists(self.path("notes.csv")))

    def test_faulty_files(self):
        """Every faulty file of the fuzz corpus (tests/fuzz/corpus.tsv), in one
        run beside a good file: each ends in its status and reason."""
        manifest = e2e.load_generator(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                               os.pardir, "fuzz", "corpus_manifest.py"))
        faults = manifest.faulty()
        good = self.gen("good.wfm", "--channels", 2, "--length", 5000)
        for f in faults:
            shutil.copy(f.path, self.path(f.name))
        r = self.run_cli("-j", "4", good, *[f.name for f in faults])
        self.assertEqual(r.code, 1, r)
        self.assertEqual(sorted(r.err.splitlines()),
                         sorted("wfm2csv: %s: %s (status %d)" % (f.name, f.sentence, f.status)
                                for f in faults), r)
        self.assertEqual(os.listdir(self.dir).count("good.csv"), 1)
        # No CSV file is left for a failed conversion, not even a cut-short one.
        for f in faults:
            self.assertFalse(os.path.exists(self.path(f.name[:-4] + ".csv")), f.name)

    def test_channel_choice_does_not_hide_a_record_past_the_end(self):
        # A record running past the end refuses the file whichever channels
        # are written: the same status with -C as without, and no output.
        cases = [
            # CH1 claims 4 Gi samples in a file of a few hundred bytes.
            (["--length", 500, "--fault", "claim=4294967295"], ["CH2", "2"]),
            # The last channel's data is cut short, or lies beyond the file.
            (["--length", 5000, "--fault", "data-past-end"], ["CH1"]),
            (["--length", 5000, "--fault", "offset-past-end"], ["1"]),
        ]
        for options, choices in cases:
            name = self.gen("past.wfm", "--channels", 2, *options)
            whole = self.run_cli("-o", "-", name)
            self.assertEqual(whole.code, 1, whole)
            self.assertErrors(whole, [(name, 6)])
            for channels in choices:
                with self.subTest(options=options, channels=channels):
                    for output in (["-o", "-"], []):
                        r = self.run_cli("-C", channels, *output, name)
                        self.assertEqual(r.code, whole.code, r)
                        self.assertEqual(r.err, whole.err, r)
                        # A stream keeps what went before the failing block,
                        # no more rows than without -C; no file is kept.
                        self.assertLessEqual(r.out.count("\n"), whole.out.count("\n"))
                        self.assertEqual(sorted(os.listdir(self.dir)), [name])

    def test_line_breaks_in_header_text(self):
        # CR and LF in a text field are written as spaces: the data heading
        # stays on line 21 and the rows follow it, every other byte as it is.
        fields = [("--device", "Device Name"), ("--firmware", "Firmware Version"),
                  ("--data-format", "Data Format"), ("--trig-type", "Trigger Type")]
        for option, label in fields:
            with self.subTest(field=label):
                self.gen("t.wfm", "--channels", 2, "--length", 50, option, 'a\r\nb\rc\nd,"e"')
                r = self.run_cli("-f", "t.wfm")
                self.assertEqual(r.code, 0, r)
                lines = read(self.path("t.csv")).split(b"\r\n")
                self.assertEqual(lines[20], b"Num,CH1,CH2")
                self.assertIn(label.encode() + b',a  b c d,"e"', lines[:20])
                self.assertEqual(len(self.data_rows("t.csv")), 50)
                self.assertNotIn(b"\n", b"".join(lines))
                self.assertNotIn(b"\r", b"".join(lines))

    def test_help_and_version(self):
        r = self.run_cli("--version")
        self.assertEqual((r.code, r.out, r.err), (0, "wfm2csv 1.0.0.1\n"
                         "Copyright (c) the Korvane developers. MIT License: see LICENSE.\n", ""))
        r = self.run_cli("--help")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertTrue(r.out.startswith("Usage: wfm2csv [OPTIONS] [FILE...]\n"), r.out)
        lines = r.out.splitlines()
        # CLI11's raw annotations stay out; every line fits 80 columns.
        for noise in ("Excludes", "REQUIRED", "TEXT", "UINT", "Positionals"):
            self.assertNotIn(noise, r.out)
        self.assertEqual([l for l in lines if len(l) > 79], [])
        # Grouped options, one line each, descriptions in one column.
        headings = [l for l in lines if re.match(r"^[A-Z][a-z ]+:$", l)]
        self.assertEqual(headings, ["Output:", "Contents:", "Running:", "Batches:", "Information:",
                                    "Examples:", "Exit status:"])
        option_lines = [l for l in lines if l.startswith("  -")]
        for option in ("-o, --output PATH", "-C, --channels LIST", "--time", "-d, --dir DIR", "-f, --force", "-n, --no-clobber",
                       "-j, --jobs N", "-q, --quiet", "-v, --verbose", "--info", "-h, --help",
                       "--version"):
            self.assertEqual(len([l for l in option_lines if l[2:].startswith(option + " ")]),
                             1, option)
        columns = {re.match(r"^  \S.*?\S   +", l).end() for l in option_lines}
        self.assertEqual(len(columns), 1, option_lines)
        self.assertIn("  wfm2csv -d csv/ captures/*.wfm ", r.out)
        for code, meaning in (("0", "every file converted"), ("2", "usage error"),
                              ("130", "interrupted")):
            self.assertRegex(r.out, r"\n  %s +%s" % (code, meaning))
        # Every status code with the reason that error lines give.
        for code, reason in ((1, "cannot open the waveform file"), (7, "not a waveform file"),
                             (9, "internal error")):
            self.assertRegex(r.out, r"\n  %d +%s" % (code, re.escape(reason)))
        self.assertIn('21 lines of metadata', r.out)
        self.assertIn("docs/spreadsheets-and-matlab.md", lines[-2] + lines[-1])

    def test_usage_errors_read_as_sentences(self):
        self.gen("demo.wfm", "--length", 300)
        for args, message in (
                (["-j", "demo.wfm"],
                 '-j takes the number of files converted at once, 1 to 256; "demo.wfm" is not one'),
                (["-j", "300", "demo.wfm"],
                 '-j takes the number of files converted at once, 1 to 256; "300" is not one'),
                (["-j", "0", "demo.wfm"],
                 '-j takes the number of files converted at once, 1 to 256; "0" is not one'),
                ([], "no waveform file given (usage: wfm2csv [OPTIONS] FILE...)"),
                (["-o"], "--output needs a value"),
                (["--bogus", "demo.wfm"], "unknown option: --bogus"),
                (["-o", "x.csv", "-d", "out", "demo.wfm"],
                 "--output and --dir cannot be used together"),
                (["-f", "-n", "demo.wfm"], "--force and --no-clobber cannot be used together"),
                (["-q", "-v", "demo.wfm"], "--quiet and --verbose cannot be used together"),
                (["-o", "", "demo.wfm"], '-o needs a path (- for standard output); "" is none'),
                (["-d", "", "demo.wfm"], '-d needs a folder; "" is none')):
            r = self.run_cli(*args)
            self.assertEqual(r.code, 2, (args, r))
            self.assertEqual(r.err, "wfm2csv: %s\nRun 'wfm2csv --help' for the options and "
                             "examples.\n" % message, args)
        # Errors found in what an input holds end with the same hint, after
        # one line that names the option and the file.
        for args, start in (
                (["-C", "CH9", "demo.wfm"], "wfm2csv: -C CH9: demo.wfm: no channel 'CH9'"),
                (["-C", "CH1,CH1", "demo.wfm"], "wfm2csv: -C CH1,CH1: demo.wfm: CH1 is chosen "),
                (["--from", "10s", "demo.wfm"], "wfm2csv: --from 10s: demo.wfm: the window ")):
            r = self.run_cli(*args)
            self.assertEqual(r.code, 2, (args, r))
            lines = r.err.splitlines()
            self.assertEqual(len(lines), 2, (args, r))
            self.assertTrue(lines[0].startswith(start), (args, r))
            self.assertEqual(lines[1], "Run 'wfm2csv --help' for the options and examples.", args)
        self.assertEqual(sorted(os.listdir(self.dir)), ["demo.wfm"])

    def assertFinishedLine(self, line, wfm, csv, rows):
        """`line` reads "WFM -> CSV (SIZE, ROWS rows, TIME s)" with the file's true size."""
        m = FINISHED_LINE.match(line)
        self.assertTrue(m, line)
        self.assertEqual((m.group(1), m.group(2), int(m.group(4))), (wfm, csv, rows), line)
        low, high = size_range(m.group(3))
        self.assertTrue(low <= os.path.getsize(self.path(csv)) < high, line)

    def test_no_clobber_skips_existing_outputs(self):
        self.gen("a.wfm", "--length", 300)
        self.gen("b.wfm", "--length", 300)
        with open(self.path("a.csv"), "wb") as f:
            f.write(b"keep me")
        # Standard error is not a terminal: the skipped files are counted in
        # one line, which -v replaces by a line for each.
        r = self.run_cli("-n", "a.wfm", "b.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err.splitlines(),
                         ["wfm2csv: skipped 1 file whose output exists (-v names it)"], r)
        self.assertEqual(read(self.path("a.csv")), b"keep me")
        self.assertTrue(read(self.path("b.csv")).startswith(b"Device Name,"))
        # Run again: everything skipped, still a success; -q hides the lines.
        r = self.run_cli("--no-clobber", "a.wfm", "b.wfm")
        self.assertEqual((r.code, r.err.splitlines()),
                         (0, ["wfm2csv: skipped 2 files whose outputs exist (-v names them)"]), r)
        r = self.run_cli("-v", "-n", "a.wfm", "b.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err.splitlines()[:2], ["wfm2csv: a.wfm: skipped: a.csv exists",
                                                  "wfm2csv: b.wfm: skipped: b.csv exists"], r)
        self.assertRegex(r.err.splitlines()[2], r"^0 converted, 2 skipped in ")
        self.assertEqual(len(r.err.splitlines()), 3, r)
        r = self.run_cli("-q", "-n", "a.wfm", "b.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        # Another file's failure still fails the batch; its line comes first,
        # the count of the skipped files last.
        self.gen("bad.wfm", "--fault", "bad-magic")
        r = self.run_cli("-n", "a.wfm", "bad.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err.splitlines(),
                         ["wfm2csv: bad.wfm: not a waveform file (status 7)",
                          "wfm2csv: skipped 1 file whose output exists (-v names it)"], r)

    def test_reasons_of_folders_in_the_wrong_place(self):
        self.gen("a.wfm", "--length", 300)
        os.mkdir(self.path("folder.wfm"))
        with open(self.path("afile"), "wb") as f:
            f.write(b"not a folder")
        # (arguments, the one error line)
        for args, line in (
                (["-d", "afile", "a.wfm"],
                 "wfm2csv: afile: cannot create the output folder: it is a file"),
                (["--info", "nosuch.wfm", "folder.wfm"],
                 "wfm2csv: folder.wfm: no waveform file (.wfm, .bin) in this folder")):
            r = self.run_cli(*args)
            self.assertEqual((r.code, r.err.splitlines()[:1]), (1, [line]), r)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.wfm", "afile", "folder.wfm"])

    def test_inputs_checked_before_the_first_conversion(self):
        self.gen("a.wfm", "--length", 3000)
        self.gen("c.wfm", "--length", 2000)
        os.mkdir(self.path("folder.wfm"))
        r = self.run_cli("-v", "-j", "1", "a.wfm", "nosuch.wfm", "folder.wfm", "c.wfm")
        self.assertEqual(r.code, 1, r)
        lines = r.err.splitlines()
        # The folder (walked, and empty) while the inputs are gathered, then
        # the missing file with its reason.
        self.assertEqual(lines[0], "wfm2csv: folder.wfm: no waveform file (.wfm, .bin) in this "
                                   "folder")
        self.assertRegex(lines[1], r"^wfm2csv: nosuch\.wfm: cannot open the waveform file: .+ "
                         r"\(status 1\)$")
        self.assertFinishedLine(lines[2], "a.wfm", "a.csv", 3000)
        self.assertFinishedLine(lines[3], "c.wfm", "c.csv", 2000)
        self.assertRegex(lines[4], r"^2 converted, 1 failed \(status 1: 1\) in \d+\.\d+ s "
                         r"\(\d+ kB written\)$")
        self.assertEqual(len(lines), 5, r)
        self.assertFalse(os.path.exists(self.path("nosuch.csv")))

    def test_verbose_lines_and_summary(self):
        lengths = [1000, 8000, 1]
        names = [self.gen("v%d.wfm" % i, "--channels", 1 + i, "--length", n)
                 for i, n in enumerate(lengths)]
        self.gen("bad.wfm", "--fault", "empty")
        open(self.path("v0.csv"), "wb").close()
        r = self.run_cli("-v", "-n", "-j", "2", *(names + ["bad.wfm"]))
        self.assertEqual(r.code, 1, r)
        lines = r.err.splitlines()
        self.assertIn("wfm2csv: bad.wfm: the waveform file is empty (status 2)", lines)
        self.assertIn("wfm2csv: v0.wfm: skipped: v0.csv exists", lines)
        finished = sorted(l for l in lines if " -> " in l)
        self.assertEqual(len(finished), 2, r)
        self.assertFinishedLine(finished[0], "v1.wfm", "v1.csv", 8000)
        self.assertFinishedLine(finished[1], "v2.wfm", "v2.csv", 1)
        self.assertIn(", 1 row, ", finished[1])
        summary = re.match(r"^2 converted, 1 failed \(status 2: 1\), 1 skipped in \d+\.\d+ s \((.+) written\)$",
                           lines[-1])
        self.assertTrue(summary, r)
        low, high = size_range(summary.group(1))
        written = sum(os.path.getsize(self.path(n[:-4] + ".csv")) for n in names[1:])
        self.assertTrue(low <= written < high, (summary.group(1), written))
        # One file: its line, no summary.
        r = self.run_cli("-v", "-f", names[2])
        self.assertEqual(r.code, 0, r)
        self.assertEqual(len(r.err.splitlines()), 1, r)
        self.assertFinishedLine(r.err.splitlines()[0], "v2.wfm", "v2.csv", 1)

    def test_info(self):
        self.gen("a.wfm", "--channels", 3, "--length", 4000, "--rate", 2.5e8, "--hdiv", 5e-7,
                 "--couple", "0,1,2", "--probe-type", "0,0,1", "--device", "Bench scope 7",
                 "--acq", 3, "--trig-source", 9)
        r = self.run_cli("--info", "a.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "")
        for text in ("a.wfm: 12784 bytes", "Device name         Bench scope 7",
                     "Horizontal scale    500 ns/div", "Sampling rate       250 MSa/s",
                     "Acquisition mode    H-Res", "Trigger source      ? (9)",
                     "Channels            3", "CH1", "CH3", "GND", "Current",
                     "Samples             4000"):
            self.assertIn(text, r.out)
        self.assertEqual(os.listdir(self.dir), ["a.wfm"])  # nothing converted

    def test_info_of_faulty_files(self):
        self.gen("bad.wfm", "--fault", "bad-magic")
        self.gen("cut.wfm", "--fault", "data-past-end")
        self.gen("ok.wfm")
        r = self.run_cli("--info", "bad.wfm", "cut.wfm", "ok.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertErrors(r, [("bad.wfm", 7), ("cut.wfm", 6)])
        self.assertIn("cut.wfm:", r.out)
        self.assertIn("(past end!)", r.out)
        self.assertIn("ok.wfm:", r.out)


class GeneratorTests(TempDirTest):
    """tools/wfmgen.py writes the layout the converter reads."""

    def test_layout(self):
        self.gen("g.wfm", "--channels", 3, "--length", "10,0,7", "--scale", "0.5",
                 "--offset=-0.25", "--index", "2,0,1", "--shape", "const", "--center", 200)
        data = read(self.path("g.wfm"))
        self.assertEqual(len(data), e2e.HEADER_SIZE + 3 * e2e.RECORD_SIZE + 17)
        self.assertEqual(data[:4], b"WFM\0")
        head, channels = e2e.parse_wfm(data)
        self.assertEqual(head["count"], 3)
        self.assertEqual([(c["index"], c["div"], c["off"], c["length"]) for c in channels],
                         [(2, 0.5, -0.25, 10), (0, 0.5, -0.25, 0), (1, 0.5, -0.25, 7)])
        self.assertEqual([c["at"] for c in channels], [784, 794, 794])
        self.assertEqual(data[784:], b"\xc8" * 17)

    def test_json_and_options_agree(self):
        import json
        with open(self.path("d.json"), "w") as f:
            json.dump({"channels": 2, "length": [300, 200], "seed": 5,
                       "header": {"deviceName": "J", "samplingFrequency": 2e6},
                       "channel": [{"shape": "noise"}, {"shape": "square", "offset": 0.1}]}, f)
        self.gen("j.wfm", "--json", self.path("d.json"))
        self.gen("o.wfm", "--channels", 2, "--length", "300,200", "--seed", 5, "--device", "J",
                 "--rate", 2e6, "--shape", "noise,square", "--offset", "0,0.1")
        self.assertEqual(read(self.path("j.wfm")), read(self.path("o.wfm")))

    def test_fault_sizes(self):
        records = e2e.HEADER_SIZE + 2 * e2e.RECORD_SIZE
        whole = records + 2 * 300
        for fault, size in (("empty", 0), ("truncate-header", e2e.HEADER_SIZE // 2),
                            ("truncate-records", e2e.HEADER_SIZE + e2e.RECORD_SIZE),
                            ("no-data", records), ("truncate=100", 100), ("bad-magic", whole)):
            self.gen("f.wfm", "--channels", 2, "--length", 300, "--fault", fault)
            self.assertEqual(os.path.getsize(self.path("f.wfm")), size, fault)


@unittest.skipIf(os.name != "posix", "signals are sent to the native program only")
class InterruptTests(TempDirTest):
    """Ctrl-C during a large conversion: exit 130, no unfinished output."""

    def setUp(self):
        if e2e.OPTS.runner:
            self.skipTest("the signal reaches the launcher, not the program")
        super().setUp()

    def interrupt(self, sig, jobs, talk="-q"):
        """Returns (exit status, stderr, samples per channel)."""
        length = 4_000_000
        for attempt in range(3):
            names = [self.gen("big%d.wfm" % i, "--channels", 4, "--length", length,
                              "--shape", "noise", "--seed", i) for i in range(3)]
            proc = subprocess.Popen(command(e2e.OPTS.exe, None, [talk, "-j", jobs] + names),
                                    cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            deadline = time.time() + 60
            while not self.writing(proc) and proc.poll() is None:
                self.assertLess(time.time(), deadline, "no output appeared")
                time.sleep(0.002)
            if proc.poll() is None:
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=60)
                return proc.returncode, err.decode(), length
            proc.communicate()
            for n in os.listdir(self.dir):
                os.remove(self.path(n))
            length *= 4  # finished before the signal: try a larger file
        self.fail("every conversion finished before it could be interrupted")

    def assertComplete(self, name, length):
        with open(self.path(name), "rb") as f:
            f.seek(-200, os.SEEK_END)
            tail = f.read()
        self.assertTrue(tail.endswith(b"\r\n"), name)
        last = tail[:-2].rsplit(b"\r\n", 1)[-1]
        self.assertEqual(last.split(b",")[0], str(length - 1).encode(), name)

    def check(self, sig, jobs, talk="-q"):
        code, err, length = self.interrupt(sig, jobs, talk)
        self.assertEqual(code, 130, err)
        self.assertIn("interrupted before", err)
        self.assertEqual(self.temporaries(), [], err)
        # Only outputs finished before the signal may remain (normally none).
        for n in os.listdir(self.dir):
            if n.endswith(".csv"):
                self.assertComplete(n, length)
        self.assertFalse(os.path.exists(self.path("big2.csv")), err)  # never started
        return err

    def test_sigint(self):
        err = self.check(signal.SIGINT, "1", "-v")
        # The summary names the interrupted file and those never started.
        summary = re.search(r"^(\d) converted, 1 interrupted, (\d) not started in \d+\.\d+ s "
                            r"\(.+ written\)$", err, re.M)
        self.assertTrue(summary, err)
        self.assertEqual(int(summary.group(1)) + 1 + int(summary.group(2)), 3, err)
        self.assertTrue(err.endswith(summary.group(0) + "\n"), err)

    def test_sigterm_with_parallel_jobs(self):
        err = self.check(signal.SIGTERM, "2")
        self.assertNotIn("converted", err)  # -q: no summary

    def test_fifo_input_is_refused_at_once(self):
        # A FIFO is no waveform file; opening it must not wait for a writer.
        os.mkfifo(self.path("pipe.wfm"))
        proc = subprocess.run(command(e2e.OPTS.exe, None, ["-q", "pipe.wfm"]), cwd=self.dir,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("(status 1)", proc.stderr)

    def test_second_sigint_ends_a_job_stuck_in_a_write(self):
        # The output is a FIFO whose reader never reads: the job blocks in a
        # write, where no stop request reaches it. The report is written in
        # the real folder meanwhile, into a temporary file (named, or one
        # without a name): the second signal ends the process and leaves none.
        for named in (False, True):
            with self.subTest(named=named):
                self.fresh()
                self.gen("src.wfm", "--length", 200000)
                os.mkfifo(self.path("stuck.csv"))
                expected = snapshot(self.dir)
                reader = os.open(self.path("stuck.csv"), os.O_RDONLY | os.O_NONBLOCK)
                try:
                    proc = subprocess.Popen(
                        command(e2e.OPTS.exe, None, ["-q", "-f", "-o", "stuck.csv", "--report",
                                                 "r.jsonl", "src.wfm"]),
                        cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        env=dict(os.environ, KORVANE_TEST_NO_TMPFILE="1") if named else None)
                    wait_until(lambda: handles(proc.pid, signal.SIGINT)
                               and any("pipe_write" in w for w in thread_waits(proc.pid))
                               and self.writing(proc), proc,
                               "the job never blocked in its write")
                    proc.send_signal(signal.SIGINT)
                    wait_handled(proc.pid, signal.SIGINT)
                    # Sooner, the same signal again would be the same request.
                    time.sleep(REPEAT_SECONDS + 0.5)
                    self.assertIsNone(proc.poll(), "the first signal waits for the job")
                    self.assertTrue(self.writing(proc), "the report is being written")
                    self.assertEqual(bool(self.temporaries()), named)
                    proc.send_signal(signal.SIGINT)
                    _, err = proc.communicate(timeout=30)
                    self.assertEqual((proc.returncode, err), (130, b""))
                finally:
                    os.close(reader)
                self.assertEqual(snapshot(self.dir), expected)

    def test_sigint_spares_finished_outputs(self):
        self.gen("small.wfm", "--length", 1000)
        self.gen("big.wfm", "--channels", 4, "--length", 16_000_000, "--shape", "noise")
        proc = subprocess.Popen(command(e2e.OPTS.exe, None, ["-q", "-j", "1", "small.wfm", "big.wfm"]),
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        # small.csv in place, and the next output being written.
        while (not (os.path.exists(self.path("small.csv")) and self.writing(proc))
               and proc.poll() is None):
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)
        self.assertIsNone(proc.poll(), "finished before the signal")
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, err)
        self.assertTrue(os.path.exists(self.path("small.csv")))
        self.assertFalse(os.path.exists(self.path("big.csv")))
        self.assertEqual(self.temporaries(), [], err)


@unittest.skipIf(os.name != "posix", "needs a pseudo-terminal")
class TerminalTests(TempDirTest):
    """The progress bar appears on a terminal only."""

    def setUp(self):
        if e2e.OPTS.runner:
            self.skipTest("the program under Wine is not given a terminal")
        super().setUp()

    def run_on_terminal(self, *args, columns=80):
        master, slave = e2e.open_terminal(columns)
        proc = subprocess.Popen(command(e2e.OPTS.exe, None, list(args)), cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        shown = e2e.read_terminal(master)
        proc.wait(timeout=60)
        os.close(master)
        return proc.returncode, shown

    def test_progress_bar(self):
        names = [self.gen("t%d.wfm" % i, "--length", 200_000) for i in range(3)]
        code, shown = self.run_on_terminal("-j", "2", *names)
        self.assertEqual(code, 0, shown)
        self.assertIn("\r[", shown)
        self.assertRegex(shown, r"100%  3/3  \d:\d\d")  # with the elapsed time
        lines = [l.rsplit("\r", 1)[-1] for l in shown.split("\r\n")]
        for n in names:
            finished = [l for l in lines if l.startswith("%s -> " % n)]
            self.assertEqual(len(finished), 1, shown)
            self.assertRegex(finished[0], r"^%s -> %s\.csv \(\d\.\d MB, 200000 rows, \d+\.\d+ s\)$"
                             % (n, n[:-4]))
        self.assertRegex(lines[-2], r"^3 converted in \d+\.\d+ s \(\d+ MB written\)$")
        self.assertEqual(lines[-1], "")

    def test_long_names_on_a_narrow_terminal(self):
        names = [self.gen("capture-of-the-night-shift-from-the-long-bench-%d.wfm" % i,
                          "--channels", 4, "--length", 400_000) for i in range(2)]
        code, shown = self.run_on_terminal("-j", "1", *names, columns=60)
        self.assertEqual(code, 0, shown)
        frames = [f for f in re.split(r"[\r\n]+", shown) if f.startswith("[")]
        self.assertTrue(frames, shown)
        for frame in frames:
            self.assertLessEqual(len(frame), 59, frame)
            # A running file's name is shortened in the middle; its percentage stays.
            if "capture" in frame:
                self.assertRegex(frame, r"  capture-o[^ ]*\.\.\.[^ ]*-\d\.wfm +\d+%$")

    def test_no_summary_for_one_file(self):
        self.gen("t.wfm", "--length", 2000)
        code, shown = self.run_on_terminal("t.wfm")
        self.assertEqual(code, 0, shown)
        self.assertNotIn("converted", shown)
        self.assertRegex(shown, r"\rt\.wfm -> t\.csv \(\d+ kB, 2000 rows, \d+\.\d+ s\)\r\n")

    def test_skipped_files_named_on_a_terminal(self):
        names = [self.gen("s%d.wfm" % i, "--length", 300) for i in range(2)]
        for n in names:
            open(self.path(n[:-4] + ".csv"), "wb").close()
        code, shown = self.run_on_terminal("-n", *names)
        self.assertEqual(code, 0, shown)
        lines = [l.rsplit("\r", 1)[-1] for l in shown.split("\r\n")]
        for n in names:
            self.assertIn("wfm2csv: %s: skipped: %s.csv exists" % (n, n[:-4]), lines)
        self.assertNotIn("whose output", shown)
        self.assertRegex(shown, r"0 converted, 2 skipped in ")

    def test_quiet(self):
        self.gen("t.wfm", "--length", 200_000)
        code, shown = self.run_on_terminal("-q", "t.wfm")
        self.assertEqual((code, shown), (0, ""))

    def test_errors_still_shown(self):
        code, shown = self.run_on_terminal("-q", "nosuch.wfm")
        self.assertEqual(code, 1)
        self.assertIn("wfm2csv: nosuch.wfm: cannot open the waveform file: No such file or "
                      "directory (status 1)", shown)


class CompareTests(TempDirTest):
    """The program under test and a second build agree byte for byte."""

    def setUp(self):
        if not e2e.OPTS.compare_with:
            self.skipTest("no second build given (--compare-with)")
        super().setUp()

    def make_inputs(self):
        g = self.gen
        names = [
            g("demo.wfm", "--channels", 4, "--length", 8000, "--shape", "sine,square,noise,ramp",
              "--scale", "1,0.5,0.2,2", "--offset", "0,0.1,0,-0.5"),
            g("scales.wfm", "--channels", 4, "--length", 3000, "--shape", "noise",
              "--scale", "0.01,0.05,0.005,0", "--offset=-0.036,0.012,0,1e-7",
              "--amplitude", 128, "--hdiv", 2e-10, "--hoffset", -0.0002, "--rate", 999),
            g("lengths.bin", "--channels", 3, "--length", "250,245,0", "--shape", "ramp"),
            g("tiny.wfm", "--channels", 1, "--length", 1),
            g("fifty.wfm", "--channels", 2, "--length", "50,3"),
            g("enums.wfm", "--channels", 2, "--length", 500, "--couple", "7,-1",
              "--bandwidth", "1,5", "--probe-type", "1,2", "--reversed", "1,3", "--acq", 9,
              "--trig-mode", 1, "--trig-source", 3, "--index", "5,-1", "--device", "Ünïcödé,x"),
            g("big.wfm", "--channels", 2, "--length", 1_000_003, "--shape", "noise,sine"),
            g("past_end.wfm", "--channels", 2, "--length", 1000, "--fault", "data-past-end"),
            g("bad.wfm", "--fault", "bad-magic"),
            g("empty.wfm", "--fault", "empty"),
            g("no_data.wfm", "--fault", "no-data"),
        ]
        return names

    def test_same_bytes_statuses_and_messages(self):
        if not os.path.exists(e2e.OPTS.compare_with):
            self.skipTest("%s is not built" % e2e.OPTS.compare_with)
        names = self.make_inputs()
        mine = self.run_cli("-j", "2", "-d", "mine", *names)
        theirs = run_exe(os.path.abspath(e2e.OPTS.compare_with), None,
                         ["-j", "2", "-d", "theirs"] + names, self.dir)
        self.assertEqual(mine.code, 1, mine)
        self.assertEqual(mine.code, theirs.code)
        self.assertEqual(sorted(mine.err.splitlines()), sorted(theirs.err.splitlines()))
        self.assertEqual(sorted(os.listdir(self.path("mine"))),
                         sorted(os.listdir(self.path("theirs"))))
        self.assertEqual(len(os.listdir(self.path("mine"))), 7)
        for n in os.listdir(self.path("mine")):
            self.assertEqual(read(self.path("mine", n)), read(self.path("theirs", n)), n)

        mine = self.run_cli("--info", *names)
        theirs = run_exe(os.path.abspath(e2e.OPTS.compare_with), None, ["--info"] + names, self.dir)
        self.assertEqual((mine.code, mine.out), (theirs.code, theirs.out))


def main():
    rest = e2e.parse_options("--compare-with", flags=("--only-compare",))
    opts = e2e.OPTS
    missing = [what for what, ok in (
        (opts.exe, os.path.exists(opts.exe)),
        ("wine", not opts.runner or shutil.which("wine")),
        (opts.compare_with, not opts.compare_with or os.path.exists(opts.compare_with)))
        if not ok]
    if missing:
        print("skipped: %s not available" % ", ".join(map(str, missing)))
        return e2e.SKIPPED if opts.only_compare else 1

    loader = unittest.TestLoader()
    if opts.only_compare:
        suite = loader.loadTestsFromTestCase(CompareTests)
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in (
            GeneratorTests, ConvertTests, InterruptTests, TerminalTests))
    result = e2e.run_suite(suite, rest)
    if not result.wasSuccessful():
        return 1
    if opts.only_compare and result.skipped:
        return e2e.SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
