#!/usr/bin/env python3
"""wfm2csv against whatever may sit at or behind a CSV path, run for real.

  wfm2csv_attacks.py --exe PATH --generator tools/wfmgen.py

Each case sets up a folder, runs the native program and then compares every
entry of the folder, byte for byte (files), by target (links) and by device
number (device nodes), with what must be there: the finished CSV file or
exactly what was there before, and never a temporary file left behind.
Cases that need root (device nodes, another user, a freezer cgroup) are
skipped without it.
"""

import argparse
import fcntl
import json
import os
import pty
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wfm2csv_e2e as e2e  # noqa: E402  (the shared helpers of the end-to-end tests)

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
TEMPORARY = ".korvane-"
FREEZER = "/sys/fs/cgroup/freezer"
# A signal that comes again sooner than this is the same request.
REPEAT_SECONDS = 1.0


def snapshot(folder):
    """Every entry of the folder, as what a user would find there."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            state[name] = ("link", os.readlink(path))
        elif stat.S_ISREG(st.st_mode):
            state[name] = ("file", e2e.read(path))
        elif stat.S_ISDIR(st.st_mode):
            state[name] = ("folder", snapshot(path))
        elif stat.S_ISCHR(st.st_mode):
            state[name] = ("char device", os.major(st.st_rdev), os.minor(st.st_rdev))
        elif stat.S_ISFIFO(st.st_mode):
            state[name] = ("fifo",)
        else:
            state[name] = ("other", stat.S_IFMT(st.st_mode))
    return state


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

    def take(self, *names):
        """Copies inputs made in setUpClass into the case's folder."""
        for n in names:
            shutil.copy(os.path.join(self.inputs, n), self.path(n))

    def assertFolder(self, expected, result=None):
        self.assertEqual(snapshot(self.dir), expected, result)

    def assertOnlyLine(self, result, pattern):
        self.assertEqual(len(result.err.splitlines()), 1, result)
        self.assertRegex(result.err, pattern)

    def fresh(self):
        shutil.rmtree(self.dir)
        os.mkdir(self.dir)

    def temporaries(self):
        return [n for n in os.listdir(self.dir) if TEMPORARY in n]

    def wait_for_temporary(self, proc, written=False):
        """Until the temporary file is there, and with `written` holds rows:
        the job is then past creating (and listing) it."""
        deadline = time.time() + 60
        while not any(self.size(n) > 0 or not written for n in self.temporaries()):
            self.assertIsNone(proc.poll(), "ended before its temporary file was seen")
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)

    def size(self, name):
        try:
            return os.path.getsize(self.path(name))
        except FileNotFoundError:
            return 0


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
        ("dangling link", ["-n"], "good.wfm", 0, r"^wfm2csv: good\.wfm: skipped: out\.csv exists$",
         None),
        ("file", ["-n"], "good.wfm", 0, r"^wfm2csv: good\.wfm: skipped: out\.csv exists$", None),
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
                    continue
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
        targets = [("-", "standard output")]
        if IS_ROOT:
            self.setup_at("null device")
            targets.append(("out.csv", "out.csv"))
        for output, shown in targets:
            with self.subTest(output=output):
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
                    master, slave = pty.openpty()
                    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                    proc = self.start_into_fifo(slave)
                    os.close(slave)
                    shown = []
                    drain = threading.Thread(target=lambda: shown.append(self.read_all(master)))
                    drain.start()
                else:
                    proc = self.start_into_fifo(subprocess.PIPE)
                expected = snapshot(self.dir)
                time.sleep(0.5)
                self.assertIsNone(proc.poll(), "it did not wait for the reader")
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

    @staticmethod
    def read_all(fd):
        chunks = []
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:  # EIO: the terminal's other end is closed
                break
            if not data:
                break
            chunks.append(data)
        return b"".join(chunks).decode("utf-8", "replace")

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
        self.assertEqual(r.code, 1, r)
        self.assertEqual(sorted(r.err.splitlines()), [
            "wfm2csv: good.csv: good.csv is also the output of an earlier file; skipped",
            "wfm2csv: good.wfm: the CSV path good.csv is one of the files being converted "
            "(status 5)"], r)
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
        expected["good.csv"] = ("file", self.csv["good"])
        r = self.run_cli("-f", "-j", "2", "good.wfm", os.path.join("here", "good.bin"))
        self.assertEqual(r.code, 1, r)
        self.assertOnlyLine(r, r"^wfm2csv: here/good\.bin: here/good\.csv is also the output of "
                               r"an earlier file; skipped$")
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
        ({}, ["-o", "x.json"], 2,
         [r"^wfm2csv: --describe: the output x\.json: its description x\.json would be the "
          r"output itself$", r"^Run 'wfm2csv --help'"], []),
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
        ({"good.json": "old"}, ["-n", "-F", "npy"], 0,
         [r"^wfm2csv: good\.wfm: skipped: good\.json exists$",
          r"^wfm2csv: good\.wfm: skipped: good\.npy, since good\.json exists$"], []),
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
                    described = json.loads(e2e.read(self.path("good.json")))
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
        deadline = time.time() + 60
        while not any(TEMPORARY in n for n in os.listdir(self.dir)):
            self.assertIsNone(proc.poll(), "ended before its temporary file was seen")
            self.assertLess(time.time(), deadline)
            time.sleep(0.002)
        with open(self.path("big.json"), "wb") as f:
            f.write(b"another program's file")
        expected = snapshot(self.dir)
        del expected[next(n for n in expected if TEMPORARY in n)]
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 1, err)
        self.assertEqual(err.decode().splitlines(), [
            "wfm2csv: big.wfm: big.json already exists (use -f to replace it)",
            "wfm2csv: big.wfm: big.npy not kept, since its description big.json is not"])
        self.assertFolder(expected)


class SyncAttacks(AttackTest):
    def test_sync_flushes_the_file_before_its_move_and_the_folder_after(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.take("good.wfm")
        log = self.path("trace.log")
        # LeakSanitizer cannot run under ptrace: a sanitizer build leaves it out.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        proc = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                               "trace=openat,fsync,renameat,renameat2,linkat",
                               e2e.OPTS.exe, "--sync", "good.wfm"], cwd=self.dir,
                              capture_output=True, timeout=60, env=env)
        self.assertEqual(proc.returncode, 0, proc)
        self.assertEqual(e2e.read(self.path("good.csv")), self.csv["good"])
        calls = e2e.read(log).decode().splitlines()
        os.remove(log)
        temp = next(re.search(r'openat\(\d+, "([^"]*%s[^"]*)".*= (\d+)$' % TEMPORARY, c)
                    for c in calls if TEMPORARY in c and "O_CREAT" in c)
        name, fd = temp.group(1), temp.group(2)
        index = lambda pattern: next(i for i, c in enumerate(calls) if re.search(pattern, c))
        synced = index(r"fsync\(%s\) += 0" % fd)
        moved = index(r'rename\w*\(\d+, "%s", \d+, "good\.csv"' % re.escape(name))
        folder = index(r'openat\(\d+, "\.", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = (\d+)')
        folder_fd = re.search(r"= (\d+)$", calls[folder]).group(1)
        folder_synced = next(i for i, c in enumerate(calls)
                             if i > folder and re.search(r"fsync\(%s\) += 0" % folder_fd, c))
        self.assertLess(synced, moved)
        self.assertLess(moved, folder_synced)
        # Without --sync nothing is flushed.
        proc = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=fsync",
                               e2e.OPTS.exe, "-f", "good.wfm"], cwd=self.dir,
                              capture_output=True, timeout=60, env=env)
        self.assertEqual(proc.returncode, 0, proc)
        self.assertNotIn("fsync", e2e.read(log).decode())
        os.remove(log)


class RaceAttacks(AttackTest):
    def test_two_processes_create_one_new_file(self):
        """Without -f, of two runs that create the same new file one wins."""
        self.take("good.wfm", "other.wfm")
        inputs = snapshot(self.dir)
        for attempt in range(12):
            with self.subTest(attempt=attempt):
                procs = [subprocess.Popen([e2e.OPTS.exe, "-q", "-o", "same.csv", n], cwd=self.dir,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                         for n in ("good.wfm", "other.wfm")]
                results = [(p.wait(timeout=60), p.stderr.read().decode()) for p in procs]
                for p in procs:
                    p.stdout.close()
                    p.stderr.close()
                codes = sorted(code for code, _ in results)
                self.assertEqual(codes, [0, 1], results)
                winner = "good" if results[0][0] == 0 else "other"
                loser = "other.wfm" if winner == "good" else "good.wfm"
                self.assertIn("wfm2csv: %s: same.csv already exists (use -f to replace it)\n"
                              % loser, [err for _, err in results])
                expected = dict(inputs)
                expected["same.csv"] = ("file", self.csv[winner])
                self.assertFolder(expected, results)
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

    def start_big(self, *options):
        """Converts big.wfm over an earlier big.csv, in a process group of its own."""
        self.take("big.wfm")
        with open(self.path("big.csv"), "wb") as f:
            f.write(b"the CSV file of an earlier run")
        expected = snapshot(self.dir)

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        proc = subprocess.Popen([e2e.OPTS.exe, "-q", "-f"] + list(options) + ["big.wfm"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=no_core)
        return proc, expected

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
                self.wait_for_temporary(proc)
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
        returns, so that a stop waits for them until they are thawed."""
        if not IS_ROOT or not os.access(FREEZER, os.W_OK):
            self.skipTest("needs root and the cgroup freezer at " + FREEZER)
        for name, sends, at_once in self.SIGNALS_TO_A_STUCK_JOB:
            with self.subTest(signals=name):
                self.fresh()
                proc, expected = self.start_big()
                group = os.path.join(FREEZER, "wfm2csv-attack-%d" % proc.pid)
                try:
                    self.wait_for_temporary(proc, written=True)
                    freeze_jobs(proc.pid, group)
                    if not self.temporaries():
                        self.skipTest("the conversion ended before its job was frozen")
                    for pause, to_group, sig in sends:
                        time.sleep(pause)
                        (os.killpg if to_group else os.kill)(proc.pid, sig)
                    if at_once:
                        # The frozen job removes nothing: the signal handler does.
                        deadline = time.time() + 10
                        while self.temporaries():
                            self.assertLess(time.time(), deadline, "the temporary file stayed")
                            time.sleep(0.01)
                    else:
                        time.sleep(0.3)
                        self.assertIsNone(proc.poll(), "one request, waiting for its job")
                        self.assertTrue(self.temporaries())
                finally:
                    if os.path.isdir(group):
                        write_cgroup(group, "freezer.state", "THAWED")
                    try:
                        _, err = proc.communicate(timeout=30)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate()
                        if os.path.isdir(group):
                            os.rmdir(group)
                self.assertEqual(proc.returncode, 130, err)
                self.assertEqual(err.decode(), "" if at_once else
                                 "wfm2csv: big.wfm: interrupted before big.csv was complete; "
                                 "nothing kept\n")
                self.assertFolder(expected)

    def test_other_deadly_signals_remove_the_temporary_file(self):
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                self.fresh()
                proc, expected = self.start_big()
                self.wait_for_temporary(proc, written=True)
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


def write_cgroup(group, name, text):
    with open(os.path.join(group, name), "w") as f:
        f.write(text)


def freeze_jobs(pid, group):
    """Freezes every thread of `pid` but its first (the jobs' threads) in the
    freezer cgroup `group`; threads they start join them there."""
    os.mkdir(group)
    for tid in os.listdir("/proc/%d/task" % pid):
        if int(tid) != pid:
            try:
                write_cgroup(group, "tasks", tid)
            except ProcessLookupError:
                pass  # a thread that has ended
    write_cgroup(group, "freezer.state", "FROZEN")
    deadline = time.time() + 10
    while open(os.path.join(group, "freezer.state")).read().strip() != "FROZEN":
        assert time.time() < deadline, "the jobs did not freeze"
        time.sleep(0.005)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--generator", required=True)
    opts, rest = p.parse_known_args()
    opts.exe = os.path.abspath(opts.exe)
    opts.runner = None
    e2e.OPTS = opts
    e2e.WFMGEN = e2e.load_generator(opts.generator)
    if os.name != "posix":
        print("skipped: the attacks use POSIX files and signals")
        return e2e.SKIPPED
    suite = unittest.TestSuite(unittest.TestLoader().loadTestsFromTestCase(c) for c in (
        PathAttacks, InputAttacks, TerminalAttacks, DescribeAttacks, SyncAttacks, RaceAttacks,
        ProcessAttacks))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
