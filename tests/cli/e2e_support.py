"""What every end-to-end test of wfm2csv shares: the options of a test
script (--exe, --generator, --runner) and the generator it loads, runs of
the program and their results, folders and what they hold, the outputs a
running process is writing, its threads and signals as /proc shows them,
terminals, and the waveform file's layout.

A script calls run_cases(), or parse_options() and run_suite(), for its
cases to run.
"""

import argparse
import importlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

OPTS = None
WFMGEN = None
ERROR_LINE = re.compile(r"^wfm2csv: (.+): (.+) \(status (\d+)\)$")
SKIPPED = 77  # the exit status CTest reports as skipped
# "run1.wfm -> run1.csv (216 kB, 8000 rows, 0.02 s)"
FINISHED_LINE = re.compile(
    r"^(\S+) -> (\S+) \((\d+(?:\.\d)? (?:B|kB|MB|GB)), (\d+) rows?, \d+\.\d\d? s\)$")
# Wine's own diagnostics. "wine client error:" comes from Wine's link to its
# server when a process is torn down, after the program has returned (seen
# now and then on a busy machine, with the program's output and exit intact).
WINE_CHATTER = re.compile(
    r"^([0-9a-f]{4}:(fixme|err|warn|trace|info):|wine: |Wine |wine client error:)")


def load_generator(path):
    """Imports the generator script, wherever it lies, as a module."""
    folder, name = os.path.split(os.path.abspath(path))
    sys.path.insert(0, folder)
    return importlib.import_module(os.path.splitext(name)[0])


def use_generator(path):
    """Loads the generator script at `path` as the one gen() runs; returns it."""
    global WFMGEN
    WFMGEN = load_generator(path)
    return WFMGEN


def gen(path, *options):
    """Writes a waveform file with the generator's command-line options."""
    rc = WFMGEN.main([str(path)] + [str(o) for o in options])
    assert rc == 0, "wfmgen failed for %s %s" % (path, options)


def size_range(text):
    """The byte counts that a shown size ("216 kB", "1.9 GB") stands for: it is cut, not
    rounded, to its last digit."""
    number, unit = text.split()
    scale = {"B": 1, "kB": 1e3, "MB": 1e6, "GB": 1e9}[unit]
    step = 0.1 if "." in number else 1
    return float(number) * scale, (float(number) + step) * scale


def command(exe, runner, args):
    return ([runner] if runner else []) + [exe] + list(args)


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        # The Windows build writes text-mode line ends.
        self.out = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = proc.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        self.wine = ""
        if OPTS.runner:
            # Wine's own diagnostics ("0024:fixme:...", "wine: ...") are not the
            # program's; they are kept apart, and shown when a check fails, as
            # they say why Wine could not start or keep the program.
            lines = err.splitlines(True)
            self.wine = "".join([l for l in lines if WINE_CHATTER.match(l)][-40:])
            err = "".join(l for l in lines if not WINE_CHATTER.match(l))
        self.err = err

    def __repr__(self):
        text = "exit %s\n--- stdout\n%s--- stderr\n%s" % (self.code, self.out, self.err)
        return text + ("--- Wine\n%s" % self.wine if self.wine else "")


def run_exe(exe, runner, args, cwd):
    def once():
        return Result(subprocess.run(command(exe, runner, args), cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600))
    result = once()
    if runner and lost_by_wine(result):
        # Wine, not the program, ended it: on a loaded machine its server can
        # drop a client. The run is made once more, and said so; a program
        # that fails silently does it again and fails the check.
        print("Wine lost a run of %s (exit %s); running it again\n%s"
              % (" ".join(map(str, args)), result.code, result.wine), file=sys.stderr, flush=True)
        result = once()
    return result


def lost_by_wine(result):
    """A Windows program run by Wine ends by a signal only when Wine ends it
    (its own faults end with a Windows exception code), and every failure of
    wfm2csv and its helpers says why; a failure with no word is Wine's."""
    return result.code < 0 or (result.code != 0 and not result.out and not result.err)


def parse_options(*options, flags=()):
    """Reads the options every CLI test script takes (--exe, --generator,
    --runner), `options` of its own with a value and `flags` without, and
    loads the generator. Returns the names left on the command line."""
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--runner")
    for option in options:
        p.add_argument(option)
    for flag in flags:
        p.add_argument(flag, action="store_true")
    global OPTS
    OPTS, rest = p.parse_known_args()
    OPTS.exe = os.path.abspath(OPTS.exe)
    use_generator(OPTS.generator)
    return rest


def run_suite(suite, names):
    """Runs `suite`, or those of its tests that `names` picks. Returns the result."""
    if names:
        suite = unittest.TestSuite(t for s in suite for t in (s if isinstance(s, unittest.TestSuite)
                                                              else [s])
                                   if t.id().split(".")[-1] in names)
    return unittest.TextTestRunner(verbosity=2).run(suite)


def run_cases(case_class, *options):
    """Runs the tests of `case_class` with the options every CLI test script
    takes (--exe, --generator, --runner) and `options` of its own; names of
    tests left on the command line pick some. Returns the exit status."""
    rest = parse_options(*options)
    suite = unittest.TestLoader().loadTestsFromTestCase(case_class)
    return 0 if run_suite(suite, rest).wasSuccessful() else 1


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder):
    """Every entry of the folder, as what a user would find there."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            state[name] = ("link", os.readlink(path))
        elif stat.S_ISREG(st.st_mode):
            state[name] = ("file", read(path))
        elif stat.S_ISDIR(st.st_mode):
            state[name] = ("folder", snapshot(path))
        elif stat.S_ISCHR(st.st_mode):
            state[name] = ("char device", os.major(st.st_rdev), os.minor(st.st_rdev))
        elif stat.S_ISFIFO(st.st_mode):
            state[name] = ("fifo",)
        else:
            state[name] = ("other", stat.S_IFMT(st.st_mode))
    return state


def assert_one_winner(test, results, inputs):
    """Two runs without -f made same.csv from good.wfm and other.wfm: `results`
    are their (exit status, standard error). Exactly one won, the other said
    so, and the folder holds the inputs and the winner's whole file."""
    test.assertEqual(sorted(code for code, _ in results), [0, 1], results)
    winner = "good" if results[0][0] == 0 else "other"
    loser = "other.wfm" if winner == "good" else "good.wfm"
    test.assertIn("wfm2csv: %s: same.csv already exists (use -f to replace it)\n" % loser,
                  [err for _, err in results])
    expected = dict(inputs)
    expected["same.csv"] = ("file", test.csv[winner])
    test.assertFolder(expected, results)


TEMPORARY = ".korvane-"


def outputs_in_progress(pid, folder):
    """The outputs being written into `folder`, each with its size so far: the
    temporary files named there ("NAME.korvane-XXXXXX.tmp"), and the files of
    the folder that process `pid` holds open without a name (O_TMPFILE, shown
    in /proc as "FOLDER/#INODE (deleted)") and not yet linked into place,
    which are all that a conversion shows on Linux until its output is placed.
    Every thread's descriptors are looked at: a process whose first thread
    has ended still holds them."""
    found = {}
    for name in os.listdir(folder):
        if TEMPORARY in name:
            try:
                found[name] = os.lstat(os.path.join(folder, name)).st_size
            except FileNotFoundError:
                pass
    real = os.path.realpath(folder)
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:  # ended, or no /proc
        threads = []
    for tid in threads:
        fds = "/proc/%d/task/%s/fd" % (pid, tid)
        try:
            names = os.listdir(fds)
        except OSError:
            continue
        for fd in names:
            link = os.path.join(fds, fd)
            try:
                target = os.readlink(link)
                st = os.stat(link)
            except OSError:
                continue
            folder_of, name = os.path.split(target)
            if (folder_of == real and name.startswith("#") and name.endswith(" (deleted)")
                    and st.st_nlink == 0):
                found[name] = st.st_size
    return found


# A signal that comes again sooner than this is the same request.
REPEAT_SECONDS = 1.0


def thread_field(pid, name):
    """Each thread of `pid`'s /proc/PID/task/TID/`name` ("stat", "wchan")."""
    found = []
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/%s" % (pid, tid, name)) as f:
                found.append(f.read())
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that has ended
    return found


def thread_states(pid):
    """The state letter of each thread of `pid` ("R", "S", "T", "Z", ...)."""
    return [text.rsplit(")", 1)[1].split()[0] for text in thread_field(pid, "stat")]


def thread_waits(pid):
    """Where in the kernel each thread of `pid` waits ("pipe_write", "hrtimer_nanosleep")."""
    return thread_field(pid, "wchan")


def first_thread_ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except FileNotFoundError:
        return True


def signal_mask(pid, field):
    """The signals of `field` ("SigCgt", "SigPnd", "ShdPnd") in /proc/PID/status."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1], 16)
    return 0


def handles(pid, *signals):
    """Whether process `pid` has handlers of its own for every one of `signals`:
    a signal sent before would find the system's default action."""
    try:
        caught = signal_mask(pid, "SigCgt")
    except (FileNotFoundError, ProcessLookupError):
        return False
    return all(caught & (1 << (sig - 1)) for sig in signals)


def wait_handled(pid, sig):
    """Until `sig`, sent to `pid`, is no longer pending: a handler has taken it."""
    deadline = time.time() + 10
    while True:
        try:
            pending = signal_mask(pid, "SigPnd") | signal_mask(pid, "ShdPnd")
        except (FileNotFoundError, ProcessLookupError):
            return  # ended by it
        if not pending & (1 << (sig - 1)):
            return
        assert time.time() < deadline, "signal %d stayed pending" % sig
        time.sleep(0.001)


def wait_until(ready, proc, what, seconds=60):
    """Polls `ready` until it holds; fails when `proc` ends first or after `seconds`."""
    deadline = time.time() + seconds
    while not ready():
        assert proc.poll() is None, "%s: it ended (exit %s)" % (what, proc.returncode)
        assert time.time() < deadline, what
        time.sleep(0.002)


class TempDirTest(unittest.TestCase):
    """A case in a temporary folder of its own, which it may compare, entry
    by entry, with what it must hold."""
    inputs = None  # a folder of inputs made once for every case (take())

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wfm2csv-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def fresh(self):
        """Empties the case's folder."""
        shutil.rmtree(self.dir)
        os.mkdir(self.dir)

    def run_cli(self, *args):
        """Runs the program under test in the temporary folder."""
        return run_exe(OPTS.exe, OPTS.runner, args, self.dir)

    def gen(self, name, *options):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        gen(self.path(name), *options)
        return name

    def assertErrors(self, result, expected):
        """`expected`: (file, status) pairs, in any order; nothing else on stderr."""
        lines = result.err.splitlines()
        found = []
        for line in lines:
            m = ERROR_LINE.match(line)
            self.assertTrue(m, "not an error line: %r\n%r" % (line, result))
            found.append((m.group(1), int(m.group(3))))
        self.assertEqual(sorted(found), sorted(expected), result)

    def writing(self, proc):
        """The outputs that `proc` is writing into the folder (outputs_in_progress)."""
        return outputs_in_progress(proc.pid, self.dir)

    def temporaries(self):
        """The named temporary files in the folder."""
        return sorted(n for n in os.listdir(self.dir) if TEMPORARY in n)

    def take(self, *names):
        """Copies inputs made once (in `inputs`) into the case's folder."""
        for n in names:
            shutil.copy(os.path.join(self.inputs, n), self.path(n))

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def assertFolder(self, expected, result=None):
        self.assertEqual(snapshot(self.dir), expected, result)

    def assertOnlyLine(self, result, pattern):
        self.assertEqual(len(result.err.splitlines()), 1, result)
        self.assertRegex(result.err, pattern)

    def ok(self, *args):
        """Runs the program quietly with `args`: it must succeed and say nothing."""
        r = self.run_cli("-q", *args)
        self.assertEqual((r.code, r.err), (0, ""), r)
        return r

    def data_rows(self, name):
        lines = read(self.path(name)).split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        return lines[21:-1]


def windows_path(path):
    """A Linux path as a Windows program under Wine names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(str(path)).replace("/", "\\")


def open_terminal(columns=80):
    """A new pseudo-terminal of 24 lines and `columns` columns: (controlling
    side, the side a program is given)."""
    import fcntl
    import pty
    import termios
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    return master, slave


def read_terminal(fd):
    """Everything shown on the terminal whose controlling side is `fd`,
    until its other end is closed, as text."""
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


# The waveform file's layout: a header, then one record per channel, then
# the samples (one byte a code) wherever each record points.
HEADER_SIZE = 424
RECORD_SIZE = 120
SAMPLING_FREQUENCY_AT = 272  # double, in the header
CHANNEL_COUNT_AT = 352  # int32, in the header
DEVICE_NAME = (4, 68)  # NUL-padded text, in the header
# In a channel record: (offset, struct format) of each field used here.
RECORD_FIELDS = {
    "index": (0, "<i"),
    "couple": (4, "<i"),
    "probeType": (12, "<i"),
    "att": (24, "<d"),
    "div": (32, "<d"),
    "off": (40, "<d"),
    "length": (48, "<I"),
    "at": (52, "<I"),
}


def record_at(i, field=None):
    """Where channel record `i` (or its `field`) lies in the file."""
    return HEADER_SIZE + RECORD_SIZE * i + (RECORD_FIELDS[field][0] if field else 0)


def patch(path, at, fmt, *values):
    """Overwrites the bytes at `at` of the file at `path` with `values` packed by `fmt`."""
    data = bytearray(read(path))
    struct.pack_into(fmt, data, at, *values)
    with open(path, "wb") as f:
        f.write(data)


def parse_wfm(data):
    """(header fields, [channel record fields with its "codes"]) from a
    waveform file's bytes; the records' count taken from the header."""
    count, = struct.unpack_from("<i", data, CHANNEL_COUNT_AT)
    rate, = struct.unpack_from("<d", data, SAMPLING_FREQUENCY_AT)
    channels = []
    for i in range(count):
        record = {name: struct.unpack_from(fmt, data, record_at(i, name))[0]
                  for name, (_, fmt) in RECORD_FIELDS.items()}
        record["codes"] = data[record["at"]:record["at"] + record["length"]]
        channels.append(record)
    device = data[DEVICE_NAME[0]:DEVICE_NAME[1]].split(b"\0")[0]
    return {"rate": rate, "device": device, "count": count}, channels
