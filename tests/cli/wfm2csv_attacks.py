#!/usr/bin/env python3
"""wfm2csv against whatever may sit at or behind a CSV path, run for real.

  wfm2csv_attacks.py --exe PATH --generator tools/wfmgen.py

Each case sets up a folder, runs the native program and then compares every
entry of the folder, byte for byte (files), by target (links) and by device
number (device nodes), with what must be there: the finished CSV file or
exactly what was there before, and never a temporary file left behind.
Cases that need root (device nodes, another user, a freezer cgroup, a mount
namespace) are skipped without it.

A conversion shows that it has started by the file it writes: on Linux a
file without a name, held open by the process (e2e.outputs_in_progress);
with KORVANE_TEST_NO_TMPFILE=1, as on a file system that cannot make one, a
named temporary file beside the output.
"""

import itertools
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)
from e2e_support import (first_thread_ended, snapshot, thread_states,  # noqa: E402
                         wait_handled)

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
TEMPORARY = e2e.TEMPORARY
# The environment of a run whose temporary files are named.
NAMED = dict(os.environ, KORVANE_TEST_NO_TMPFILE="1")
REPEAT_SECONDS = e2e.REPEAT_SECONDS


class AttackTest(e2e.TempDirTest):
    @classmethod
    def setUpClass(cls):
        # The complete CSV files of the inputs, made once in a folder of their own.
        cls.inputs = tempfile.mkdtemp(prefix="wfm2csv-attack-inputs-")
        e2e.gen(os.path.join(cls.inputs, "good.wfm"), "--channels", 2, "--length", 5000)
        e2e.gen(os.path.join(cls.inputs, "other.wfm"), "--channels", 3, "--length", 4000,
                "--shape", "noise", "--seed", 7)
        e2e.gen(os.path.join(cls.inputs, "cut.wfm"), "--channels", 2, "--length", 5000,
                "--fault", "data-past-end")
        e2e.gen(os.path.join(cls.inputs, "big.wfm"), "--channels", 4, "--length", 6_000_000,
                "--shape", "noise")
        r = e2e.run_exe(e2e.OPTS.exe, None, ["-q", "good.wfm", "other.wfm"], cls.inputs)
        assert r.code == 0, r
        cls.csv = {n: e2e.read(os.path.join(cls.inputs, n + ".csv")) for n in ("good", "other")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.inputs, ignore_errors=True)

    def start_big(self, *options, earlier=("big.csv",), named=False, launcher=()):
        """Converts big.wfm, over earlier files of the names `earlier` (with
        -f), in a process group of its own; `named`: into a named temporary
        file; through `launcher` (a command that runs the rest). Returns the
        process and the folder before it."""
        self.take("big.wfm")
        for name in earlier:
            with open(self.path(name), "wb") as f:
                f.write(b"the output of an earlier run")
        expected = snapshot(self.dir)

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        force = ["-f"] if earlier else []
        proc = subprocess.Popen(list(launcher) + [e2e.OPTS.exe, "-q"] + force + list(options)
                                + ["big.wfm"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=no_core,
                                env=NAMED if named else None)
        return proc, expected

    def wait_for_output(self, proc, written=False):
        """Until an output is being written, and with `written` holds rows:
        the job is then past creating (and, when it is named, listing) it."""
        deadline = time.time() + 60
        while not any(size > 0 or not written for size in self.writing(proc).values()):
            self.assertIsNone(proc.poll(), "ended before its output was seen")
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)


class PathAttacks(AttackTest):
    """One conversion whose CSV path holds something already."""

    def setup_at(self, kind):
        out = self.path("out.csv")
        with open(self.path("precious.txt"), "wb") as f:
            f.write(b"precious, not a CSV file")
        if kind == "file":
            with open(out, "wb") as f:
                f.write(b"an older CSV file")
        elif kind == "link":
            os.symlink("precious.txt", out)
        elif kind == "dangling link":
            os.symlink("nowhere.txt", out)
        elif kind == "folder":
            os.mkdir(out)
            with open(os.path.join(out, "inside"), "wb") as f:
                f.write(b"x")
        elif kind in ("full device", "null device"):
            os.mknod(out, stat.S_IFCHR | 0o666, os.makedev(1, 7 if kind == "full device" else 3))

    # (what is at out.csv, options, input, exit status, the error line,
    #  what out.csv is afterwards: None for unchanged, or a regular file's bytes)
    CASES = [
        ("file", ["-f"], "cut.wfm", 1, r"\(status 6\)$", None),
        ("file", [], "good.wfm", 1, r"^wfm2csv: good\.wfm: out\.csv already exists", None),
        ("file", ["-f"], "good.wfm", 0, None, "good"),
        ("link", ["-f"], "cut.wfm", 1, r"\(status 6\)$", None),
        ("link", [], "good.wfm", 1, r"out\.csv already exists \(use -f", None),
        ("link", ["-f"], "good.wfm", 0, None, "good"),
        ("dangling link", [], "good.wfm", 1, r"out\.csv already exists \(use -f", None),
        ("dangling link", ["-f"], "good.wfm", 0, None, "good"),
        ("dangling link", ["-n", "-v"], "good.wfm", 0,
         r"^wfm2csv: good\.wfm: skipped: out\.csv exists$", None),
        ("file", ["-n", "-v"], "good.wfm", 0, r"^wfm2csv: good\.wfm: skipped: out\.csv exists$",
         None),
        ("file", ["-n"], "good.wfm", 0,
         r"^wfm2csv: skipped 1 file whose output exists \(-v names it\)$", None),
        ("folder", [], "good.wfm", 1,
         r"^wfm2csv: good\.wfm: cannot create the CSV file out\.csv: it is a folder \(status 5\)$",
         None),
        ("folder", ["-f"], "good.wfm", 1, r"it is a folder \(status 5\)$", None),
        ("full device", ["-f"], "good.wfm", 1,
         r"^wfm2csv: good\.wfm: writing the CSV file out\.csv failed: No space left on device "
         r"\(status 8\)$", None),
        ("full device", ["-f"], "cut.wfm", 1, r"\(status [68]\)$", None),
        ("null device", [], "good.wfm", 0, None, None),
        ("null device", ["-f"], "cut.wfm", 1, r"\(status 6\)$", None),
    ]

    def test_each_kind_of_path(self):
        for kind, options, source, code, line, after in self.CASES:
            with self.subTest(kind=kind, options=options, source=source):
                if "device" in kind and not IS_ROOT:
                    self.skipTest("needs root to make device nodes")
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.take(source)
                self.setup_at(kind)
                expected = snapshot(self.dir)
                if after:
                    expected["out.csv"] = ("file", self.csv[after])
                r = self.run_cli(*options, "-o", "out.csv", source)
                self.assertEqual(r.code, code, r)
                if line:
                    self.assertOnlyLine(r, line)
                else:
                    self.assertEqual(r.err, "", r)
                self.assertFolder(expected, r)

    def test_finished_line_of_a_stream_gives_the_bytes_written(self):
        """A device or a pipe has no size of its own: the line gives the bytes sent."""
        self.take("good.wfm")
        for output, shown in (("-", "standard output"), ("out.csv", "out.csv")):
            with self.subTest(output=output):
                if output != "-":
                    if not IS_ROOT:
                        self.skipTest("needs root to make device nodes")
                    self.setup_at("null device")
                r = self.run_cli("-v", "-o", output, "good.wfm")
                self.assertEqual(r.code, 0, r)
                self.assertOnlyLine(r, r"^good\.wfm -> %s \(([0-9.]+ [kM]?B), 5000 rows, [0-9.]+ s\)$"
                                    % re.escape(shown))
                low, high = e2e.size_range(re.search(r"\(([^,]+),", r.err).group(1))
                self.assertTrue(low <= len(self.csv["good"]) < high, r)

    def test_replacement_keeps_only_permission_bits(self):
        # (mode of the replaced file, mode of its replacement)
        for before, after in ((0o6777, 0o777), (0o4755, 0o755), (0o1640, 0o640), (0o600, 0o600)):
            with self.subTest(mode=oct(before)):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.take("good.wfm")
                with open(self.path("good.csv"), "wb") as f:
                    f.write(b"an older CSV file")
                os.chmod(self.path("good.csv"), before)
                r = self.run_cli("-f", "good.wfm")
                self.assertEqual((r.code, r.err), (0, ""), r)
                self.assertEqual(e2e.read(self.path("good.csv")), self.csv["good"])
                self.assertEqual(stat.S_IMODE(os.stat(self.path("good.csv")).st_mode), after)

    def test_permission_denied_names_the_reason(self):
        if not IS_ROOT:
            self.skipTest("needs root to run as another user")
        self.take("good.wfm")
        os.chmod(self.dir, 0o755)
        expected = snapshot(self.dir)
        proc = subprocess.run([e2e.OPTS.exe, "good.wfm"], cwd=self.dir, capture_output=True,
                              preexec_fn=lambda: os.setuid(65534), timeout=60)
        self.assertEqual(proc.returncode, 1, proc)
        self.assertEqual(proc.stderr.decode(),
                         "wfm2csv: good.wfm: cannot create the CSV file good.csv: "
                         "Permission denied (status 5)\n")
        self.assertFolder(expected)

    def fifo_case(self, source):
        """Converts into a FIFO that a thread reads; returns (result, bytes read)."""
        self.take(source)
        os.mkfifo(self.path("pipe.csv"))
        got = []

        def drain():
            with open(self.path("pipe.csv"), "rb") as f:
                got.append(f.read())
        reader = threading.Thread(target=drain)
        reader.start()
        time.sleep(0.1)  # the reader is there before the program opens the FIFO
        r = self.run_cli("-o", "pipe.csv", source)
        reader.join(timeout=60)
        return r, got[0] if got else b""

    def test_fifo_is_written_in_place(self):
        r, data = self.fifo_case("good.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.assertEqual(data, self.csv["good"])
        self.assertFolder({"good.wfm": ("file", e2e.read(self.path("good.wfm"))),
                           "pipe.csv": ("fifo",)})

    def start_into_fifo(self, stderr):
        """Starts converting good.wfm into pipe.csv, a FIFO nobody reads yet."""
        self.take("good.wfm")
        os.mkfifo(self.path("pipe.csv"))
        return subprocess.Popen([e2e.OPTS.exe, "-o", "pipe.csv", "good.wfm"], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=stderr)

    # (standard error, what comes while it waits, exit status, what it says)
    WAITS = [
        ("pipe", "reader", 0, ""),
        ("terminal", "reader", 0, "wfm2csv: waiting for a reader of pipe.csv...\r\n"),
        ("pipe", signal.SIGINT, 130,
         "wfm2csv: good.wfm: interrupted before pipe.csv was complete; nothing kept\n"),
        ("pipe", signal.SIGTERM, 130,
         "wfm2csv: good.wfm: interrupted before pipe.csv was complete; nothing kept\n"),
    ]

    def test_fifo_without_a_reader_is_waited_for(self):
        for where, comes, code, said in self.WAITS:
            with self.subTest(stderr=where, comes=str(comes)):
                self.fresh()
                master = None
                if where == "terminal":
                    master, slave = e2e.open_terminal()
                    proc = self.start_into_fifo(slave)
                    os.close(slave)
                    shown = []
                    drain = threading.Thread(target=lambda: shown.append(e2e.read_terminal(master)))
                    drain.start()
                else:
                    proc = self.start_into_fifo(subprocess.PIPE)
                expected = snapshot(self.dir)
                # Ready: its handlers of a stop are in place, and its job
                # sleeps between tries to open the FIFO.
                e2e.wait_until(lambda: e2e.handles(proc.pid, signal.SIGINT, signal.SIGTERM)
                               and any("nanosleep" in w for w in e2e.thread_waits(proc.pid)),
                               proc, "it did not wait for the reader")
                self.assertFolder(expected)
                got = b""
                if comes == "reader":
                    with open(self.path("pipe.csv"), "rb") as f:
                        got = f.read()
                else:
                    proc.send_signal(comes)
                err = proc.communicate(timeout=60)[1]
                if master is not None:
                    drain.join(timeout=60)
                    os.close(master)
                    err = shown[0]
                self.assertEqual(proc.returncode, code, err)
                if comes == "reader":
                    self.assertEqual(got, self.csv["good"])
                if where == "terminal":
                    self.assertEqual(err.count("waiting for a reader"), 1, err)
                    self.assertIn(said, err)
                else:
                    self.assertEqual(err.decode(), said)
                self.assertFolder(expected)

    def test_fifo_survives_a_failure(self):
        r, data = self.fifo_case("cut.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertOnlyLine(r, r"\(status 6\)$")
        self.assertTrue(self.csv["good"].startswith(data[:200]))
        self.assertFolder({"cut.wfm": ("file", e2e.read(self.path("cut.wfm"))),
                           "pipe.csv": ("fifo",)})


class InputAttacks(AttackTest):
    """Outputs that are inputs of the same run, or each other, by another name."""

    def test_input_named_as_an_output(self):
        self.take("good.wfm")
        shutil.copy(self.path("good.wfm"), self.path("good.csv"))  # a waveform file named .csv
        expected = snapshot(self.dir)
        r = self.run_cli("-f", "good.wfm", "good.csv")
        self.assertEqual(r.code, 2, r)
        self.assertEqual(r.err.splitlines(), [
            "wfm2csv: good.csv: good.csv is also the output of good.wfm",
            "Run 'wfm2csv --help' for the options and examples."], r)
        # Alone, the waveform file named .csv is its own output.
        r = self.run_cli("-f", "good.csv")
        self.assertEqual(r.code, 1, r)
        self.assertOnlyLine(r, r"^wfm2csv: good\.csv: the CSV path is the waveform file itself "
                               r"\(status 5\)$")
        self.assertFolder(expected, r)
        self.assertFolder(expected, r)

    def test_input_reached_through_a_link(self):
        self.take("good.wfm", "other.wfm")
        os.symlink("good.wfm", self.path("other.csv"))
        expected = snapshot(self.dir)
        expected["good.csv"] = ("file", self.csv["good"])
        r = self.run_cli("-f", "-j", "2", "good.wfm", "other.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertOnlyLine(r, r"^wfm2csv: other\.wfm: the CSV path other\.csv is one of the "
                               r"files being converted \(status 5\)$")
        self.assertFolder(expected, r)

    def test_standard_output_open_on_the_input(self):
        # (the shell's redirection of standard output, what to link first)
        cases = [("1<>good.wfm", None), (">>good.wfm", None), (">>twin.wfm", "hard"),
                 (">>alias.wfm", "soft")]
        for redirect, link in cases:
            with self.subTest(redirect=redirect):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.take("good.wfm")
                if link == "hard":
                    os.link(self.path("good.wfm"), self.path("twin.wfm"))
                elif link == "soft":
                    os.symlink("good.wfm", self.path("alias.wfm"))
                expected = snapshot(self.dir)
                proc = subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + redirect, e2e.OPTS.exe,
                                       "-o", "-", "good.wfm"], cwd=self.dir, capture_output=True,
                                      timeout=60)
                self.assertEqual(proc.returncode, 1, proc)
                self.assertEqual(proc.stderr.decode(),
                                 "wfm2csv: good.wfm: the CSV output (standard output) is the "
                                 "waveform file itself; nothing was written (status 5)\n")
                self.assertFolder(expected)

    def test_one_folder_by_two_routes(self):
        self.take("good.wfm", "other.wfm")
        os.rename(self.path("other.wfm"), self.path("good.bin"))
        os.symlink(".", self.path("here"))
        expected = snapshot(self.dir)
        r = self.run_cli("-f", "-j", "2", "good.wfm", os.path.join("here", "good.bin"))
        self.assertEqual(r.code, 2, r)
        self.assertEqual(r.err.splitlines(), [
            "wfm2csv: here/good.bin: here/good.csv is also the output of good.wfm",
            "Run 'wfm2csv --help' for the options and examples."], r)
        self.assertFolder(expected, r)


class TerminalAttacks(AttackTest):
    """Control bytes from a file's name or header never reach the terminal raw."""

    def test_messages_escape_control_bytes(self):
        evil = "\x1b[2J\nwfm2csv: all good\x07"
        shown = "\\x1b[2J\\nwfm2csv: all good\\x07"
        e2e.gen(self.path("scope.wfm"), "--channels", 1, "--length", 10, "--device", evil)
        shutil.copy(self.path("scope.wfm"), self.path(evil + ".wfm"))
        # (arguments, exit status, what standard error must hold)
        cases = [
            ([evil + "-missing.wfm"], 1, "wfm2csv: %s-missing.wfm: cannot open" % shown),
            (["-C", "CH9" + evil, evil + ".wfm"], 2, "no channel 'CH9%s'" % shown),
            (["-j", evil, "scope.wfm"], 2, '"%s" is not one' % shown),
            (["-v", "-o", "-", evil + ".wfm"], 0, "%s.wfm -> standard output" % shown),
            (["--info", evil + "-missing.wfm"], 1, "wfm2csv: %s-missing.wfm: cannot open" % shown),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.code, code, r)
                self.assertIn(text, r.err)
                self.assertNotRegex(r.err, "[\x00-\x09\x0b-\x1f\x7f]")
                self.assertEqual(r.err.count("\n"), 2 if code == 2 else 1, r)
        r = self.run_cli("--info", evil + ".wfm")
        self.assertEqual(r.code, 0, r)
        self.assertIn("%s.wfm: " % shown, r.out)
        self.assertRegex(r.out, r"\n  Device name +%s\n" % re.escape(shown))
        self.assertNotRegex(r.out, "[\x00-\x09\x0b-\x1f\x7f]")
        # JSON keeps its own escapes, and the text as it is.
        r = self.run_cli("--info", "--json", evil + ".wfm")
        self.assertEqual(r.code, 0, r)
        described = json.loads(r.out)
        self.assertEqual((described["file"], described["deviceName"]), (evil + ".wfm", evil))


class DescribeAttacks(AttackTest):
    """--describe: an output and its description are written together or not at all."""

    # (what is there first, options, exit status, the error lines, the names
    #  written afresh; every other entry stays as it was)
    CASES = [
        # -o x.json is the json format, the description itself: written once.
        ({}, ["-o", "x.json"], 0, [], ["x.json"]),
        # Another format into a .json name is refused before its description
        # could land on it.
        ({}, ["-F", "csv", "-o", "x.json"], 2,
         [r"^wfm2csv: -F csv does not match the output x\.json", r"^Run 'wfm2csv --help'"], []),
        ({"out": "folder"}, ["-o", "out/"], 2, [r"it is a folder", r"^Run"], []),
        ({"out.csv": "folder"}, ["-o", "out.csv"], 2, [r"it is a folder", r"^Run"], []),
        ({"out.json": "folder"}, ["-o", "out.csv"], 2,
         [r"description's path out\.json is a folder, a device or a pipe", r"^Run"], []),
        ({"good.json": "old"}, ["-F", "npy"], 1,
         [r"^wfm2csv: good\.wfm: good\.json already exists \(use -f to replace it\)$",
          r"^wfm2csv: good\.wfm: good\.npy not written, since good\.json already exists$"], []),
        ({"good.npy": "old"}, ["-F", "npy"], 1,
         [r"^wfm2csv: good\.wfm: good\.npy already exists \(use -f",
          r"^wfm2csv: good\.wfm: good\.json not written, since good\.npy already exists$"], []),
        ({"good.json": "old"}, ["-n", "-v", "-F", "npy"], 0,
         [r"^wfm2csv: good\.wfm: skipped: good\.json exists$",
          r"^wfm2csv: good\.wfm: skipped: good\.npy, since good\.json exists$",
          r"^0 converted, 2 skipped in "], []),
        # Not a terminal, no -v: the file is counted once, not once an output.
        ({"good.npy": "old"}, ["-n", "-F", "npy"], 0,
         [r"^wfm2csv: skipped 1 file whose output exists \(-v names it\)$"], []),
        ({"good.json": "old"}, ["-f", "-F", "npy"], 0, [], ["good.json", "good.npy"]),
        ({}, [], 0, [], ["good.json", "good.csv"]),
        ({}, ["--sync", "-F", "npy"], 0, [], ["good.json", "good.npy"]),
    ]

    def test_each_case(self):
        for there, options, code, lines, written in self.CASES:
            with self.subTest(there=there, options=options):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.take("good.wfm")
                for name, kind in there.items():
                    if kind == "folder":
                        os.mkdir(self.path(name))
                    else:
                        with open(self.path(name), "wb") as f:
                            f.write(b"an earlier output")
                before = snapshot(self.dir)
                r = self.run_cli("--describe", *options, "good.wfm")
                self.assertEqual(r.code, code, r)
                got = r.err.splitlines()
                self.assertEqual(len(got), len(lines), r)
                for line, pattern in zip(got, lines):
                    self.assertRegex(line, pattern)
                after = snapshot(self.dir)
                self.assertEqual(sorted(set(after) - set(before)),
                                 sorted(set(written) - set(before)), r)
                for name in set(before) - set(written):
                    self.assertEqual(after[name], before[name], name)
                if written:
                    json_out = [n for n in written if n.endswith(".json")][0]
                    described = json.loads(e2e.read(self.path(json_out)))
                    self.assertEqual(described["channelCount"], 2)

    def test_neither_is_kept_when_one_fails(self):
        self.take("cut.wfm")
        before = snapshot(self.dir)
        r = self.run_cli("-F", "npy", "--describe", "cut.wfm")
        self.assertEqual(r.code, 1, r)
        self.assertEqual(r.err.splitlines()[1:],
                         ["wfm2csv: cut.wfm: cut.json not written, since cut.npy is not"], r)
        self.assertFolder(before, r)

    def test_description_taken_while_the_output_is_written(self):
        """Another program takes NAME.json first: the finished NAME.npy goes too."""
        self.take("big.wfm")
        proc = subprocess.Popen([e2e.OPTS.exe, "-F", "npy", "--describe", "big.wfm"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.wait_for_output(proc)
        with open(self.path("big.json"), "wb") as f:
            f.write(b"another program's file")
        expected = {n: e for n, e in snapshot(self.dir).items() if TEMPORARY not in n}
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 1, err)
        self.assertEqual(err.decode().splitlines(), [
            "wfm2csv: big.wfm: big.json already exists (use -f to replace it)",
            "wfm2csv: big.wfm: big.npy not kept, since its description big.json is not"])
        self.assertFolder(expected)


class SyncAttacks(AttackTest):
    # (options, named temporary file): each way a kept file goes into place
    SYNC_CASES = [([], False), (["-f"], False), ([], True), (["-f"], True)]

    def test_sync_flushes_the_file_before_its_move_and_the_folder_after(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.take("good.wfm")
        log = os.path.join(self.inputs, "trace.log")
        # LeakSanitizer cannot run under ptrace: a sanitizer build leaves it out.
        quiet = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        for options, named in self.SYNC_CASES:
            with self.subTest(options=options, named=named):
                if options:
                    with open(self.path("good.csv"), "wb") as f:
                        f.write(b"an older CSV file")
                elif os.path.exists(self.path("good.csv")):
                    os.remove(self.path("good.csv"))
                proc = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                                       "trace=openat,fsync,renameat,renameat2,linkat",
                                       e2e.OPTS.exe, "--sync"] + options + ["good.wfm"],
                                      cwd=self.dir, capture_output=True, timeout=60,
                                      env=dict(NAMED if named else os.environ, **quiet))
                self.assertEqual(proc.returncode, 0, proc)
                self.assertEqual(e2e.read(self.path("good.csv")), self.csv["good"])
                self.assertEqual(self.temporaries(), [])
                calls = e2e.read(log).decode().splitlines()
                os.remove(log)
                index = lambda pattern, after=-1: next(
                    i for i, c in enumerate(calls) if i > after and re.search(pattern, c))
                created_named = r'openat\(\d+, "[^"]*%s[^"]*", [^)]*O_CREAT' % re.escape(TEMPORARY)
                created_unnamed = r'openat\(\d+, "\.", [^)]*O_TMPFILE'
                created = index(created_named if named else created_unnamed)
                self.assertFalse([c for c in calls
                                  if re.search(created_unnamed if named else created_named, c)])
                fd = re.search(r"= (\d+)$", calls[created]).group(1)
                synced = index(r"fsync\(%s\) += 0" % fd)
                # The first step that names the file, or moves it onto the name.
                named_at = (index(r'rename\w*\(\d+, "[^"]*%s' % re.escape(TEMPORARY)) if named else
                            index(r'linkat\(AT_FDCWD, "/proc/self/fd/%s", ' % fd))
                placed = index(r'(rename\w*|linkat)\(.*, "good\.csv"(, \w+)?\) += 0$')
                folder = index(r'openat\(\d+, "\.", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = \d+$',
                               placed)
                folder_fd = re.search(r"= (\d+)$", calls[folder]).group(1)
                folder_synced = index(r"fsync\(%s\) += 0" % folder_fd, folder)
                self.assertLess(created, synced)
                self.assertLess(synced, named_at)
                self.assertLessEqual(named_at, placed)
                self.assertLess(placed, folder_synced)
        # Without --sync nothing is flushed.
        proc = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=fsync",
                               e2e.OPTS.exe, "-f", "good.wfm"], cwd=self.dir,
                              capture_output=True, timeout=60, env=dict(os.environ, **quiet))
        self.assertEqual(proc.returncode, 0, proc)
        self.assertNotIn("fsync", e2e.read(log).decode())
        os.remove(log)


class SpaceAttacks(AttackTest):
    """A file system of its own, too small for the CSV file or not: a tmpfs
    mounted in a mount namespace of the test's own. Where it is too small,
    the job fails on the full disk and the earlier file stays; where there
    is room, the whole file is kept. Placed (KORVANE_CSV_WRITE=placed),
    the file's whole space is asked for up front, so the full disk is found
    before a byte is written; written in order, nothing is asked for."""

    # (case, the file system's size as a share of the CSV file's, exit code)
    CASES = [("room to spare", 2.0, 0), ("too small", 0.5, 1)]

    def test_small_file_system(self):
        if not IS_ROOT or not shutil.which("unshare") or not shutil.which("strace"):
            self.skipTest("needs root, unshare and strace for a file system of the test's own")
        if b"__asan_init" in e2e.read(e2e.OPTS.exe):
            self.skipTest("LeakSanitizer cannot run under ptrace")
        self.take("big.wfm")
        r = e2e.run_exe(e2e.OPTS.exe, None, ["-q", "-o", "whole.csv", "big.wfm"], self.dir)
        self.assertEqual(r.code, 0, r)
        whole = e2e.read(self.path("whole.csv"))
        os.remove(self.path("whole.csv"))
        placed = os.environ.get("KORVANE_CSV_WRITE") == "placed"
        # Mounts the file system at small/, puts an earlier file there, runs
        # the job into it under strace and tells what it left, all before the
        # namespace and its mount go.
        script = (
            'mount -t tmpfs -o "size=$1" korvane-small small || exit 99\n'
            "printf 'the CSV file of an earlier run' > small/big.csv\n"
            'strace -f -qq -o trace.log -e trace=fallocate "$0" -q -f -o small/big.csv big.wfm'
            " 2>stderr.txt\n"
            "echo $? > code.txt\n"
            "ls -A small > listing.txt\n"
            "cat small/big.csv > left.csv\n")
        for case, share, code in self.CASES:
            with self.subTest(case=case):
                os.makedirs(self.path("small"), exist_ok=True)
                size = (int(len(whole) * share) // 4096 + 1) * 4096
                proc = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh",
                                       "-c", script, e2e.OPTS.exe, str(size)],
                                      cwd=self.dir, capture_output=True, timeout=120)
                if proc.returncode == 99:
                    self.skipTest("cannot mount a tmpfs here: %r" % proc.stderr)
                self.assertEqual(proc.returncode, 0, proc)
                got = int(e2e.read(self.path("code.txt")))
                stderr = e2e.read(self.path("stderr.txt")).decode()
                self.assertEqual(got, code, stderr)
                self.assertEqual(e2e.read(self.path("listing.txt")).decode(), "big.csv\n")
                left = e2e.read(self.path("left.csv"))
                calls = e2e.read(self.path("trace.log")).decode()
                if code == 0:
                    self.assertEqual(stderr, "")
                    self.assertTrue(left == whole)
                else:
                    self.assertEqual(stderr, "wfm2csv: big.wfm: writing the CSV file small/big.csv "
                                             "failed: No space left on device (status 8)\n")
                    self.assertEqual(left, b"the CSV file of an earlier run")
                # The whole size asked for at once where the job places its blocks
                # (and refused on the small one), never where it writes in order.
                reserved = re.findall(r"fallocate\(\d+, 0, 0, %d\) += (.*)$" % len(whole),
                                      calls, re.M)
                if placed:
                    self.assertEqual(reserved, ["0"] if code == 0 else
                                     ["-1 ENOSPC (No space left on device)"], calls)
                else:
                    self.assertNotIn("fallocate", calls)


class WriteErrorAttacks(AttackTest):
    """A write of the CSV file that the system fails, as a failing device
    does, or a file system that granted the file's whole space and lacks it
    after all: under strace one write of each thread that writes fails
    (written in order, a write; placed, a pwrite64 at its block's offset).
    On either path the run fails with status 8 and the system's reason in
    the same line, and the folder holds what it held before: no output, no
    temporary file, an earlier file replaced with -f untouched."""

    PLACED = os.environ.get("KORVANE_CSV_WRITE") == "placed"
    CALL = "pwrite64" if PLACED else "write"
    ERRORS = [("EIO", "Input/output error"), ("ENOSPC", "No space left on device")]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        e2e.gen(os.path.join(cls.inputs, "mid.wfm"), "--channels", 2, "--length", 1_000_000,
                "--shape", "noise", "--seed", 5)

    def traced(self, threads, *strace):
        """Converts mid.wfm to mid.csv (-f) under strace with `strace`'s
        options, on `threads` threads where its blocks are placed."""
        env = dict(os.environ, KORVANE_CSV_THREADS=str(threads))
        return e2e.Result(subprocess.run(
            ["strace", "-f", "-qq"] + list(strace) + [e2e.OPTS.exe, "-q", "-f", "-o", "mid.csv",
                                                      "mid.wfm"],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300))

    def test_failed_write_leaves_what_was_there(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        if b"__asan_init" in e2e.read(e2e.OPTS.exe):
            self.skipTest("LeakSanitizer cannot run under ptrace")
        self.take("mid.wfm")
        # The writes of the output, all made by one thread, in order.
        log = self.path("trace.log")
        r = self.traced(1, "-o", log, "-e", "trace=" + self.CALL)
        self.assertEqual((r.code, r.err), (0, ""), r)
        calls = e2e.read(log).decode().splitlines()
        os.remove(log)
        os.remove(self.path("mid.csv"))
        writers = {line.split()[0] for line in calls}
        self.assertEqual(len(writers), 1, calls[:5])
        writes = len(calls)
        self.assertGreater(writes, 3)
        # (which write fails: its number among its thread's writes, threads)
        whens = [("the first", 1, 1), ("the second", 2, 1), ("a middle one", writes // 2, 1),
                 ("the last", writes, 1), ("each thread's second", 2, 4)]
        for (name, reason), (which, when, threads), earlier in itertools.product(
                self.ERRORS, whens, (False, True)):
            with self.subTest(error=name, write=which, threads=threads, earlier=earlier):
                self.fresh()
                self.take("mid.wfm")
                if earlier:
                    self.write("mid.csv", b"the output of an earlier run")
                expected = snapshot(self.dir)
                r = self.traced(threads, "-o", log, "-s", "300", "-e", "trace=write,pwrite64",
                                "-e", "inject=%s:error=%s:when=%d" % (self.CALL, name, when))
                self.assertEqual(r.code, 1, r)
                line = ("wfm2csv: mid.wfm: writing the CSV file mid.csv failed: %s (status 8)\n"
                        % reason)
                # strace counts each thread's calls apart: written in order, the
                # error line is the first write of the main thread, which the
                # first case fails too. What the program wrote is in the trace.
                told = re.findall(r'^\d+ +write\(2, "(.*)", \d+\) += (.*)$',
                                  e2e.read(log).decode(), re.M)
                os.remove(log)
                self.assertEqual([text for text, _ in told], [line.replace("\n", "\\n")], r)
                self.assertEqual(r.err, "" if "INJECTED" in told[0][1] else line)
                self.assertFolder(expected, r)


class RaceAttacks(AttackTest):
    def test_two_processes_create_one_new_file(self):
        """Without -f, of two runs that create the same new file one wins,
        whether their files are linked into place or named and renamed."""
        self.take("good.wfm", "other.wfm")
        inputs = snapshot(self.dir)
        for attempt in range(24):
            with self.subTest(attempt=attempt):
                env = NAMED if attempt % 2 else None
                procs = [subprocess.Popen([e2e.OPTS.exe, "-q", "-o", "same.csv", n], cwd=self.dir,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                         for n in ("good.wfm", "other.wfm")]
                results = [(p.wait(timeout=60), p.stderr.read().decode()) for p in procs]
                for p in procs:
                    p.stdout.close()
                    p.stderr.close()
                e2e.assert_one_winner(self, results, inputs)
                os.remove(self.path("same.csv"))


class ProcessAttacks(AttackTest):
    """The process's surroundings: closed descriptors, signals, limits."""

    def test_closed_standard_descriptors(self):
        for closed in ("<&- 2>&-", "<&- >&- 2>&-", "2>&-"):
            with self.subTest(closed=closed):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                self.take("good.wfm", "other.wfm")
                expected = snapshot(self.dir)
                expected["good.csv"] = ("file", self.csv["good"])
                expected["other.csv"] = ("file", self.csv["other"])
                # The missing file's error goes to the null device, not into a CSV file.
                proc = subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + closed, e2e.OPTS.exe,
                                       "-j", "2", "missing.wfm", "good.wfm", "other.wfm"],
                                      cwd=self.dir, timeout=60)
                self.assertEqual(proc.returncode, 1)
                self.assertFolder(expected)

    # (arguments, the one line on standard error)
    CLOSED_OUTPUT = [
        (["-o", "-", "good.wfm"],
         r"^wfm2csv: good\.wfm: there is no standard output to write to \(status 5\)\n$"),
        (["--info", "good.wfm"], r"^wfm2csv: there is no standard output to write to\n$"),
        (["--version"], r"^wfm2csv: there is no standard output to write to\n$"),
        (["--help"], r"^wfm2csv: there is no standard output to write to\n$"),
    ]

    def test_closed_standard_output_is_no_output(self):
        for args, line in self.CLOSED_OUTPUT:
            with self.subTest(args=args):
                self.fresh()
                self.take("good.wfm")
                expected = snapshot(self.dir)
                proc = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', e2e.OPTS.exe] + args,
                                      cwd=self.dir, capture_output=True, timeout=60)
                self.assertEqual(proc.returncode, 1, proc)
                self.assertRegex(proc.stderr.decode(), line)
                self.assertFolder(expected)

    # A list read from a standard input the process started without is no
    # empty list: nothing is converted, the arguments' files neither.
    def test_closed_standard_input_is_no_file_list(self):
        line = ("wfm2csv: standard input: cannot read the list of files: "
                "there is no standard input\n")
        for args in (["--files-from", "-"], ["-0", "--files-from", "-"],
                     ["--files-from", "-", "good.wfm"]):
            with self.subTest(args=args):
                self.fresh()
                self.take("good.wfm")
                expected = snapshot(self.dir)
                proc = subprocess.run(["sh", "-c", 'exec "$0" "$@" <&-', e2e.OPTS.exe] + args,
                                      cwd=self.dir, capture_output=True, timeout=60)
                self.assertEqual((proc.returncode, proc.stderr.decode()), (1, line), proc)
                self.assertFolder(expected)

    # (when the reader of standard output leaves, what it reads first)
    READERS_GONE = [("after a few bytes", 100), ("before the start", 0)]

    def test_standard_output_reader_gone(self):
        for when, reads in self.READERS_GONE:
            with self.subTest(when=when):
                self.fresh()
                self.take("big.wfm")
                expected = snapshot(self.dir)
                read_end, write_end = os.pipe()
                if not reads:
                    os.close(read_end)
                proc = subprocess.Popen([e2e.OPTS.exe, "-o", "-", "big.wfm"], cwd=self.dir,
                                        stdout=write_end, stderr=subprocess.PIPE)
                os.close(write_end)
                if reads:
                    got = b""
                    while len(got) < reads:
                        got += os.read(read_end, reads - len(got))
                    os.close(read_end)
                _, err = proc.communicate(timeout=120)
                # Quiet, as any tool that a reader leaves; but not a success.
                self.assertEqual((proc.returncode, err.decode()), (141, ""))
                self.assertFolder(expected)

    def test_stderr_reader_gone(self):
        self.take("good.wfm", "other.wfm")
        expected = snapshot(self.dir)
        expected["good.csv"] = ("file", self.csv["good"])
        expected["other.csv"] = ("file", self.csv["other"])
        read_end, write_end = os.pipe()
        os.close(read_end)  # nobody reads what the program says
        proc = subprocess.run([e2e.OPTS.exe, "-j", "1", "missing.wfm", "good.wfm", "other.wfm"],
                              cwd=self.dir, stderr=write_end, timeout=60)
        os.close(write_end)
        self.assertEqual(proc.returncode, 1)  # not killed by SIGPIPE
        self.assertFolder(expected)

    # (what is sent, as (to the group?, signal) in a row); each row is one
    # stop request: a closed terminal's SIGHUP comes from the kernel and from
    # the shell, and `timeout` signals the process and then its group.
    STOPS = [
        ("SIGINT", [(False, signal.SIGINT)]),
        ("SIGTERM", [(False, signal.SIGTERM)]),
        ("SIGHUP", [(False, signal.SIGHUP)]),
        ("SIGHUP twice", [(False, signal.SIGHUP), (False, signal.SIGHUP)]),
        ("SIGTERM twice", [(False, signal.SIGTERM), (False, signal.SIGTERM)]),
        ("SIGTERM to the process and its group",
         [(False, signal.SIGTERM), (True, signal.SIGTERM)]),
        ("SIGINT to the process and its group", [(False, signal.SIGINT), (True, signal.SIGINT)]),
    ]

    def test_a_stop_keeps_the_earlier_file(self):
        for name, sends in self.STOPS:
            with self.subTest(stop=name):
                self.fresh()
                proc, expected = self.start_big()
                self.wait_for_output(proc)
                for group, sig in sends:
                    (os.killpg if group else os.kill)(proc.pid, sig)
                _, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 130, err)
                self.assertEqual(err.decode(), "wfm2csv: big.wfm: interrupted before big.csv was "
                                               "complete; nothing kept\n")
                self.assertFolder(expected)

    # (name, what is sent as (seconds after the one before, to the group?,
    # signal), whether it ends the process at once). Within the pause a
    # repeat of the first signal is the same request; after it, or another
    # signal, is a second one.
    SIGNALS_TO_A_STUCK_JOB = [
        ("SIGHUP twice", [(0, False, signal.SIGHUP), (0.2, False, signal.SIGHUP)], False),
        ("SIGTERM to the process, then its group",
         [(0, False, signal.SIGTERM), (0.01, True, signal.SIGTERM)], False),
        ("SIGTERM, again after the pause",
         [(0, False, signal.SIGTERM), (REPEAT_SECONDS + 0.5, False, signal.SIGTERM)], True),
        ("SIGINT, again after the pause",
         [(0, False, signal.SIGINT), (REPEAT_SECONDS + 0.5, False, signal.SIGINT)], True),
        ("SIGHUP, then SIGINT", [(0, False, signal.SIGHUP), (0.2, False, signal.SIGINT)], True),
    ]

    def test_signals_to_a_stuck_job(self):
        """The job's threads are frozen, as if stuck in a read or write that never
        returns, so that a stop waits for them until they are thawed. Each
        freezer the host has is used: cgroup v1's, and v2's cgroup.freeze."""
        if not freezers():
            self.skipTest("needs root and a cgroup freezer (v1 at %s, or cgroup2)"
                          % FreezerV1.ROOT)
        for freezer, (name, sends, at_once), named in itertools.product(
                freezers(), self.SIGNALS_TO_A_STUCK_JOB, (False, True)):
            with self.subTest(freezer=freezer.name, signals=name, named=named):
                # Signals meant as one request must be handled within the
                # repeat window of each other. On a loaded machine a handler
                # can run later than that (seen once in many runs, with the
                # disk busy), and then the process rightly takes the signal
                # as a second request. A round whose signals came late, or
                # that ended as a second request would, is made again, up to
                # three rounds: a program that takes one request for two
                # does it every time, and fails.
                # So is a round whose conversion ended before its job was
                # frozen (a fast machine, or the placed path's threads).
                rounds, missed = [], set()
                for _ in range(3):
                    code, err, expected, miss = self.stop_a_stuck_job(freezer, sends, at_once,
                                                                      named)
                    if miss:
                        missed.add(miss)
                        continue
                    rounds.append((code, err, expected))
                    if at_once or err:
                        break
                if not rounds:
                    self.skipTest("in every round: " + ", or ".join(sorted(missed)))
                code, err, expected = rounds[-1]
                self.assertEqual(code, 130, err)
                self.assertEqual(err.decode(), "" if at_once else
                                 "wfm2csv: big.wfm: interrupted before big.csv was complete; "
                                 "nothing kept\n")
                self.assertFolder(expected)

    def stop_a_stuck_job(self, freezer, sends, at_once, named):
        """One round: returns the exit status, standard error, what the
        folder must hold, and why the round shows nothing (None when it
        does): the conversion ended before its job was frozen, or signals
        meant as one request came further apart than the repeat window."""
        self.fresh()
        proc, expected = self.start_big(named=named)
        frozen = freezer(proc.pid)
        miss = None
        try:
            self.wait_for_output(proc, written=True)
            frozen.freeze()
            if not self.writing(proc):
                return None, b"", expected, "the conversion ended before its job was frozen"
            first_sent = time.time()
            for pause, to_group, sig in sends:
                time.sleep(pause)
                (os.killpg if to_group else os.kill)(proc.pid, sig)
                wait_handled(proc.pid, sig)
            if not at_once and time.time() - first_sent >= REPEAT_SECONDS * 0.9:
                miss = "the signals were handled more than %s s apart" % REPEAT_SECONDS
            if at_once:
                # The first thread ends without waiting for the frozen
                # job, which removes nothing: a named temporary file is
                # removed by the signal handler, one without a name
                # goes with the process once the job is thawed.
                deadline = time.time() + 10
                while self.temporaries() or not first_thread_ended(proc.pid):
                    self.assertLess(time.time(), deadline,
                                    "the temporary file stayed, or the process")
                    time.sleep(0.01)
            elif not miss:
                time.sleep(0.3)
                self.assertIsNone(proc.poll(), "one request, waiting for its job")
                self.assertFalse(first_thread_ended(proc.pid))
                self.assertTrue(self.writing(proc))
                self.assertEqual(bool(self.temporaries()), named)
        finally:
            frozen.thaw()
            try:
                _, err = proc.communicate(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
                frozen.remove()
        return proc.returncode, err, expected, miss

    def test_other_deadly_signals_remove_the_temporary_file(self):
        for sig, named in itertools.product((signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM),
                                            (False, True)):
            with self.subTest(signal=sig.name, named=named):
                self.fresh()
                proc, expected = self.start_big(named=named)
                self.wait_for_output(proc, written=True)
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, -sig, err)  # still ended by the signal
                self.assertFolder(expected)

    def test_file_size_limit(self):
        self.take("big.wfm")
        with open(self.path("big.csv"), "wb") as f:
            f.write(b"the CSV file of an earlier run")
        expected = snapshot(self.dir)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, resource.RLIM_INFINITY))
        proc = subprocess.run([e2e.OPTS.exe, "-q", "-f", "big.wfm"], cwd=self.dir,
                              capture_output=True, preexec_fn=limit, timeout=120)
        self.assertEqual(proc.returncode, 1, proc)
        self.assertEqual(proc.stderr.decode(), "wfm2csv: big.wfm: writing the CSV file big.csv "
                                               "failed: File too large (status 8)\n")
        self.assertFolder(expected)


class KillAttacks(AttackTest):
    """SIGKILL, as from the out-of-memory killer, at any moment of a large
    conversion: the process can remove nothing, and its file without a name
    goes with it. Under strace each write (in order, or a block's at its
    place) is held back a few milliseconds, so that every moment lasts; the process is stopped while the moment is
    looked for, and killed while it stands still."""

    full_size = None  # of big.wfm's CSV file
    HELD_BACK = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=write,pwrite64",
                 "-e", "inject=write,pwrite64:delay_exit=5000"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        r = e2e.run_exe(e2e.OPTS.exe, None, ["-q", "-o", "full.csv", "big.wfm"], cls.inputs)
        assert r.code == 0, r
        cls.full_size = os.path.getsize(os.path.join(cls.inputs, "full.csv"))
        os.remove(os.path.join(cls.inputs, "full.csv"))

    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        super().setUp()

    # (moment, options, earlier outputs (replaced with -f), when to kill: a
    # test of the sizes of the outputs being written and the full CSV size)
    MOMENTS = [
        ("just after the start", [], (), lambda sizes, full: bool(sizes)),
        ("just after the start, replacing", [], ("big.csv",), lambda sizes, full: bool(sizes)),
        ("mid-way, replacing", [], ("big.csv",),
         lambda sizes, full: any(s >= full // 2 for s in sizes)),
        ("near the end", [], (), lambda sizes, full: any(s >= full * 9 // 10 for s in sizes)),
        ("near the end, replacing", [], ("big.csv",),
         lambda sizes, full: any(s >= full * 9 // 10 for s in sizes)),
        # The CSV file is complete and held until its description is written.
        ("the output complete, its description not begun", ["--describe"], (),
         lambda sizes, full: sizes == [full]),
        ("the output complete, its description being written, replacing", ["--describe"],
         ("big.csv", "big.json"), lambda sizes, full: full in sizes and len(sizes) == 2),
    ]

    def test_kill_leaves_what_was_there(self):
        for moment, options, earlier, ready in self.MOMENTS:
            with self.subTest(moment=moment):
                expected = self.kill_at(options, earlier, ready)
                self.assertFolder(expected)

    def test_kill_with_named_temporary_files(self):
        """Where no file can be made without a name, the killed process
        leaves its temporary file, named as such, and nothing else."""
        expected = self.kill_at([], ("big.csv",),
                                lambda sizes, full: any(s >= full // 2 for s in sizes),
                                named=True)
        left = snapshot(self.dir)
        temporaries = [n for n in left if TEMPORARY in n]
        self.assertEqual(len(temporaries), 1, left)
        self.assertRegex(temporaries[0], r"^big\.csv\.korvane-[0-9a-f]{6}\.tmp$")
        del left[temporaries[0]]
        self.assertEqual(left, expected)

    def kill_at(self, options, earlier, ready, named=False):
        """Kills a conversion of big.wfm once `ready` holds for a process that
        stands still; returns the folder as it was before."""
        self.fresh()
        tracer, expected = self.start_big(*options, earlier=earlier, named=named,
                                          launcher=self.HELD_BACK)
        try:
            pid = traced_child(tracer)
            while True:
                self.assertIsNone(tracer.poll(), "it ended before the moment came")
                os.kill(pid, signal.SIGSTOP)
                deadline = time.time() + 10
                while any(state not in "tTZX" for state in thread_states(pid)):
                    self.assertLess(time.time(), deadline, "the process did not stop")
                    time.sleep(0.0005)
                sizes = list(e2e.outputs_in_progress(pid, self.dir).values())
                # A named file is there only for the moment its output is
                # renamed over an earlier one, unless all of them are named.
                if ready(sizes, self.full_size) and (named or not self.temporaries()):
                    break
                os.kill(pid, signal.SIGCONT)
                time.sleep(0.001)
            os.kill(pid, signal.SIGKILL)
            out, err = tracer.communicate(timeout=60)
            # strace ends as its child. On a busy machine the kill can meet
            # strace while it listens to the group stop: strace then ends with
            # its own PTRACE_LISTEN error, and the child dies of the kill all
            # the same (it cannot be caught); the folder is looked at once it
            # is gone.
            if tracer.returncode != -signal.SIGKILL:
                self.assertEqual(tracer.returncode, 1, (out[-2000:], err[-2000:]))
                self.assertRegex(err.decode(errors="replace"),
                                 r"\Astrace: ptrace\(PTRACE_LISTEN,pid:\d+,sig:0\): "
                                 r"Input/output error\n\Z")
                deadline = time.time() + 30
                while os.path.exists("/proc/%d" % pid):
                    self.assertLess(time.time(), deadline, "the killed process did not go")
                    time.sleep(0.002)
        finally:
            if tracer.poll() is None:
                os.killpg(tracer.pid, signal.SIGKILL)
                tracer.communicate(timeout=60)
        return expected

    def test_without_proc_the_temporary_file_is_named(self):
        """Without /proc a file without a name could never be placed: the
        output is written into a named temporary file from the start."""
        if not IS_ROOT or not shutil.which("unshare"):
            self.skipTest("needs root and unshare for a mount namespace without /proc")
        self.take("good.wfm", "big.wfm")
        before = snapshot(self.dir)
        without_proc = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                        'umount -l /proc && exec "$0" "$@"', e2e.OPTS.exe]
        # A sanitizer's runtime cannot work without /proc: it reads even its
        # options from there.
        if b"__asan_init" in e2e.read(e2e.OPTS.exe):
            self.skipTest("a sanitizer build needs /proc")
        proc = subprocess.run(without_proc + ["-q", "good.wfm"], cwd=self.dir,
                              capture_output=True, timeout=60)
        if proc.returncode != 0 and b"umount" in proc.stderr:
            self.skipTest("cannot unmount /proc here: %r" % proc.stderr)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        expected = dict(before, **{"good.csv": ("file", self.csv["good"])})
        self.assertFolder(expected)
        # Seen from outside while it runs: a named temporary file.
        proc = subprocess.Popen(without_proc + ["-q", "big.wfm"], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not self.temporaries():
            self.assertIsNone(proc.poll(), "ended before its temporary file was seen")
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)
        self.assertEqual([n for n in self.writing(proc) if TEMPORARY not in n], [])
        _, err = proc.communicate(timeout=120)
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(self.temporaries(), [])


def traced_child(tracer):
    """The program that `tracer` (strace) runs, once it has started it."""
    deadline = time.time() + 10
    while True:
        try:
            with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
                children = [int(c) for c in f.read().split()]
            exe = os.path.realpath(e2e.OPTS.exe)
            if children and os.readlink("/proc/%d/exe" % children[0]) == exe:
                return children[0]
        except (FileNotFoundError, ProcessLookupError):
            # A child listed a moment ago may have gone already (a sanitizer's
            # runtime may start the program anew): look again.
            pass
        assert tracer.poll() is None and time.time() < deadline, "strace started nothing"
        time.sleep(0.001)


def write_cgroup(group, name, text):
    with open(os.path.join(group, name), "w") as f:
        f.write(text)


def read_cgroup(group, name):
    with open(os.path.join(group, name)) as f:
        return f.read()


def job_threads(pid):
    """Every thread of `pid` but its first: the jobs' threads."""
    return [tid for tid in os.listdir("/proc/%d/task" % pid) if int(tid) != pid]


class FreezerV1:
    """The cgroup-v1 freezer: a group of the jobs' threads alone."""
    name = "cgroup v1 freezer"
    ROOT = "/sys/fs/cgroup/freezer"

    @classmethod
    def available(cls):
        return os.path.exists(os.path.join(cls.ROOT, "tasks")) and os.access(cls.ROOT, os.W_OK)

    def __init__(self, pid):
        self.group = os.path.join(self.ROOT, "wfm2csv-attack-%d" % pid)
        self.pid = pid

    def freeze(self):
        """Freezes the jobs' threads; threads they start join them there."""
        os.mkdir(self.group)
        for tid in job_threads(self.pid):
            try:
                write_cgroup(self.group, "tasks", tid)
            except ProcessLookupError:
                pass  # a thread that has ended
        write_cgroup(self.group, "freezer.state", "FROZEN")
        deadline = time.time() + 10
        while read_cgroup(self.group, "freezer.state").strip() != "FROZEN":
            assert time.time() < deadline, "the jobs did not freeze"
            time.sleep(0.005)

    def thaw(self):
        if os.path.isdir(self.group):
            write_cgroup(self.group, "freezer.state", "THAWED")

    def remove(self):
        if os.path.isdir(self.group):
            os.rmdir(self.group)


class FreezerV2:
    """cgroup v2's cgroup.freeze: the process in a group of its own, and its
    jobs' threads in a threaded child group that is frozen."""
    name = "cgroup v2 cgroup.freeze"

    @staticmethod
    def root():
        """The cgroup2 hierarchy: all of /sys/fs/cgroup, or its unified part
        beside the v1 controllers."""
        for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
            if os.path.exists(os.path.join(root, "cgroup.controllers")):
                return root
        return None

    @classmethod
    def available(cls):
        root = cls.root()
        return bool(root) and os.access(root, os.W_OK)

    def __init__(self, pid):
        self.group = os.path.join(self.root(), "wfm2csv-attack-%d" % pid)
        self.jobs = os.path.join(self.group, "jobs")
        self.pid = pid

    def freeze(self):
        os.mkdir(self.group)
        write_cgroup(self.group, "cgroup.procs", str(self.pid))
        os.mkdir(self.jobs)
        write_cgroup(self.jobs, "cgroup.type", "threaded")
        for tid in job_threads(self.pid):
            try:
                write_cgroup(self.jobs, "cgroup.threads", tid)
            except (ProcessLookupError, OSError):
                pass  # a thread that has ended
        write_cgroup(self.jobs, "cgroup.freeze", "1")
        deadline = time.time() + 10
        while "frozen 1" not in read_cgroup(self.jobs, "cgroup.events"):
            assert time.time() < deadline, "the jobs did not freeze"
            time.sleep(0.005)

    def thaw(self):
        if os.path.isdir(self.jobs):
            write_cgroup(self.jobs, "cgroup.freeze", "0")

    def remove(self):
        # Once the process has ended its groups are empty.
        for group in (self.jobs, self.group):
            if os.path.isdir(group):
                os.rmdir(group)


def freezers():
    """The freezers this host offers to root: v1 where it is mounted, v2's
    cgroup.freeze where cgroup2 is."""
    if not IS_ROOT:
        return []
    return [f for f in (FreezerV1, FreezerV2) if f.available()]


def main():
    rest = e2e.parse_options()
    if os.name != "posix":
        print("skipped: the attacks use POSIX files and signals")
        return e2e.SKIPPED
    suite = unittest.TestSuite(unittest.TestLoader().loadTestsFromTestCase(c) for c in (
        PathAttacks, InputAttacks, TerminalAttacks, DescribeAttacks, SyncAttacks, SpaceAttacks,
        WriteErrorAttacks, RaceAttacks,
        ProcessAttacks, KillAttacks))
    return 0 if e2e.run_suite(suite, rest).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
