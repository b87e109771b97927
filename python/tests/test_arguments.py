"""Odd arguments and odd objects: each case runs in a child interpreter, so
that a crash fails its case instead of ending the test run, and must end in
a Python exception of the expected type (or work, and give what it should).

A case is a few statements run with `cap` (the capture of a file of three
channels of 1000 samples), `path`, `bare` (a Capture that was never opened),
`numpy`, `korvane`, `os` and `copy` at hand, and the helpers `same` and
`same_frame`, which compare a result with the channels read one at a time."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

import korvane
from conftest import generate

CHILD = textwrap.dedent("""
    import copy, os, sys
    import numpy, korvane
    path = sys.argv[1]
    cap = korvane.open(path)
    bare = korvane.Capture.__new__(korvane.Capture)

    def same(table, picks):
        columns = [cap.volts(j, table.dtype) for j in picks]
        assert table.shape == (len(cap), len(picks)), table.shape
        assert numpy.array_equal(table, numpy.stack(columns, axis=1)), picks

    def same_frame(frame, picks):
        assert list(frame.columns) == [cap.channels[j] for j in picks], list(frame.columns)
        same(frame.to_numpy(), picks)

    try:
        exec(sys.argv[2])
    except Exception as e:
        print(type(e).__name__, getattr(e, "status", ""), e)
    else:
        print("ok")
""")


def run_child(code, *args, timeout=120):
    """The child's first line of output; fails on a signal or a traceback."""
    proc = subprocess.run([sys.executable, "-c", CHILD, *map(str, args), textwrap.dedent(code)],
                          env=os.environ.copy(), capture_output=True, text=True, timeout=timeout)
    assert proc.returncode >= 0, "killed by %s\n%s" % (signal.Signals(-proc.returncode).name,
                                                       proc.stderr[-3000:])
    assert proc.returncode == 0, proc.stderr[-3000:]
    return proc.stdout.strip()


@pytest.fixture
def three(gen):
    return gen("three.wfm", "--channels", 3, "--length", 1000, "--shape", "noise,sine,ramp",
               "--scale", "0.01,0.05,2", "--offset=-0.036,0.012,0.5")


UNOPENED = ["repr(bare)", "str(bare)", "bare.channels", "bare.header", "bare.path", "bare.closed",
            "len(bare)", "bare.volts()", "bare.volts(0)", "bare.codes(0)", "bare.time()",
            "bare.to_pandas()", "bare.close()", "bare.__enter__()",
            "bare.__exit__(None, None, None)", "with bare: pass"]

CASES = [
    # Index arrays and other integer sequences work as lists; one index is one channel.
    ("same(cap.volts(numpy.array([1])), [1])", "ok"),
    ("same(cap.volts(numpy.arange(3)[::-1]), [2, 1, 0])", "ok"),
    ("same(cap.volts(numpy.array([2, 0], dtype=numpy.uint8), 'float64'), [2, 0])", "ok"),
    ("same(cap.volts(range(3)), [0, 1, 2])", "ok"),
    ("same(cap.volts((0, 'ch3', -1)), [0, 2, 2])", "ok"),
    ("assert cap.volts([]).shape == (1000, 0)", "ok"),
    ("assert numpy.array_equal(cap.volts(numpy.int64(2)), cap.volts(2))", "ok"),
    ("assert numpy.array_equal(cap.volts(numpy.array(2)), cap.volts(2))", "ok"),
    ("assert numpy.array_equal(cap.codes(numpy.int16(-1)), cap.codes(2))", "ok"),
    ("same_frame(cap.to_pandas(channels=numpy.arange(2)), [0, 1])", "ok"),
    ("same_frame(cap.to_pandas(channels=numpy.array([-1, 0])), [2, 0])", "ok"),
    ("same_frame(cap.to_pandas(numpy.uint32(1)), [1])", "ok"),
    # Names in any letter case.
    ("assert numpy.array_equal(cap.volts('ch2'), cap.volts(1))", "ok"),
    ("assert numpy.array_equal(cap.codes('Ch3'), cap.codes(2))", "ok"),
    ("same_frame(cap.to_pandas(['ch1', 'CH3']), [0, 2])", "ok"),
    ("cap.volts('CH4')", "KeyError"),
    ("cap.volts('CH1\\0')", "KeyError"),
    ("cap.codes('\\udc80')", "KeyError"),
    # Neither a channel nor a list of channels.
    ("cap.volts(numpy.array([1.0]))", "TypeError"),
    ("cap.volts(numpy.array(1.0))", "TypeError"),
    ("cap.volts(numpy.array([True, False]))", "TypeError"),
    ("cap.volts(numpy.True_)", "TypeError"),
    ("cap.volts(True)", "TypeError"),
    ("cap.volts(numpy.array([[0, 1]]))", "TypeError"),
    ("cap.volts(1.0)", "TypeError"),
    ("cap.volts(object())", "TypeError"),
    ("cap.codes(numpy.array([1]))", "TypeError"),
    ("cap.codes([0])", "TypeError"),
    ("cap.to_pandas([0, None])", "TypeError"),
    # bytes are not names, nor lists of positions.
    ("cap.volts(b'CH1')", "TypeError"),
    ("cap.volts(b'\\x00')", "TypeError"),
    ("cap.codes(b'CH1')", "TypeError"),
    ("cap.to_pandas(channels=b'CH1')", "TypeError"),
    ("cap.to_pandas(channels=[b'CH1'])", "TypeError"),
    ("cap.to_pandas(channels=bytearray(b'\\x01'))", "TypeError"),
    # Past the end: IndexError, however large.
    ("cap.volts(3)", "IndexError"),
    ("cap.volts(-4)", "IndexError"),
    ("cap.volts(2**70)", "IndexError"),
    ("cap.volts(-2**70)", "IndexError"),
    ("cap.volts(numpy.array([3]))", "IndexError"),
    ("cap.codes(numpy.uint64(2**64 - 1))", "IndexError"),
    ("cap.to_pandas(channels=[0, 2**63])", "IndexError"),
    # A path with a NUL would open the file named by the part before it.
    ("korvane.open(path + '\\0junk')", "ValueError"),
    ("korvane.open(os.fsencode(path) + b'\\0')", "ValueError"),
    ("korvane.Capture(path + '\\0')", "ValueError"),
    # Capture methods called on something else.
    ("korvane.Capture.volts(object())", "TypeError"),
    ("korvane.Capture.__len__(3)", "TypeError"),
    ("korvane.Capture.channels.fget(None)", "TypeError"),
    # A never-opened capture can still be opened by its __init__; a copy is refused.
    ("bare.__init__(path); assert len(bare) == 1000 and bare.channels == cap.channels", "ok"),
    ("copy.copy(cap)", "TypeError"),
    # The channel's bytes cut from the file before the view is made: the
    # view would fault on its first page past the end.
    ("os.truncate(path, 424 + 3 * 120 + 1500); cap.codes(0).sum(); cap.codes(1).sum()",
     "WaveformError 6"),
    ("os.truncate(path, 0); cap.codes('CH3')[-1]", "WaveformError 6"),
] + [(code, "ValueError") for code in UNOPENED]


@pytest.mark.parametrize("code, expected", CASES, ids=[c for c, _ in CASES])
def test_odd_arguments_raise_or_work_and_never_crash(three, code, expected):
    out = run_child(code, three)
    assert out.split(" ", len(expected.split()))[:len(expected.split())] == expected.split(), out


def test_a_never_opened_capture_says_so(three):
    out = run_child("bare.volts()", three)
    assert "never opened" in out and "korvane.open" in out, out


def test_a_path_with_a_nul_raises_as_pythons_open_does(three):
    with pytest.raises(ValueError) as ours:
        korvane.open(str(three) + "\0junk")
    with pytest.raises(ValueError) as pythons:
        open(str(three) + "\0junk", "rb")
    assert str(ours.value) == str(pythons.value)


def size_text(n):
    """A size in bytes as the module words it: 74.5 GiB."""
    units = ["bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"]
    unit = 0
    while n >= 1024 and unit + 1 < len(units):
        n /= 1024
        unit += 1
    return ("%.0f %s" if unit == 0 else "%.1f %s") % (n, units[unit])


def test_volts_larger_than_the_machine_raise_memory_error_naming_the_size(tmp_path):
    """Records that all name one region of a file of a few MB claim a table
    of half again the machine's memory: refused before anything is made. The
    child's address space is limited (outside a sanitizer build, whose shadow
    memory needs it unlimited), so a missing check fails at once instead of
    paging the machine out."""
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    channels = 20000
    rows = memory * 3 // 2 // (channels * 4) + 1
    assert rows < 2**32
    path = generate(tmp_path / "claims.wfm", "--channels", channels, "--length", rows,
                    "--shared-data")
    assert path.stat().st_size < rows + 200 * channels
    limit = "" if "san" in os.environ.get("LD_PRELOAD", "") else textwrap.dedent("""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    """)
    for call, width, item in [("cap.volts()", channels, 4),
                              ("cap.volts(dtype=numpy.float64)", channels, 8),
                              ("cap.to_pandas()", channels, 8),
                              ("cap.volts(range(1, channels))", channels - 1, 4)]:
        code = "%schannels = %d\n%s" % (limit, channels, call)
        out = run_child(code, path)
        assert out.startswith("MemoryError"), out
        assert size_text(rows * width * item) in out and size_text(memory) in out, out
    # What fits is read as ever.
    assert run_child(limit + "assert cap.volts(7).shape == (%d,)\n"
                     "assert cap.volts([0, 1]).shape == (%d, 2)" % (rows, rows), path) == "ok"
