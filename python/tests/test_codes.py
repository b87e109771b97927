"""codes(): the file's own bytes, as read-only views of one map of the file,
kept alive by the views themselves, costing no memory of the process's own
even for a gigabyte capture."""

import gc
import shutil
import subprocess
import sys
import textwrap

import numpy
import pytest

import korvane
from conftest import generate, records


def test_codes_are_the_files_bytes_where_the_records_say(ragged):
    data = ragged.read_bytes()
    with korvane.open(ragged) as cap:
        for j, (offset, length) in enumerate(records(ragged)):
            codes = cap.codes(j)
            assert codes.dtype == numpy.uint8 and codes.shape == (length,)
            assert codes.tobytes() == data[offset:offset + length]


def test_codes_are_views_of_one_map(ragged):
    (off0, _), (off1, _) = records(ragged)[:2]
    with korvane.open(ragged) as cap:
        a, b = cap.codes(0), cap.codes("CH2")
        assert not a.flags.owndata
        # Both lie in one mapping of the whole file, as far apart as in it.
        assert b.ctypes.data - a.ctypes.data == off1 - off0
        assert numpy.shares_memory(a, cap.codes(0))


def test_records_that_share_their_samples_share_memory(gen):
    path = gen("s.wfm", "--channels", 3, "--length", 5000, "--shared-data")
    with korvane.open(path) as cap:
        a, b = cap.codes(0), cap.codes(2)
        assert numpy.shares_memory(a, b) and a.ctypes.data == b.ctypes.data


def test_codes_are_read_only(ragged):
    with korvane.open(ragged) as cap:
        codes = cap.codes(0)
    assert not codes.flags.writeable
    with pytest.raises(ValueError):
        codes[0] = 1
    with pytest.raises(ValueError):
        codes.setflags(write=True)


def test_codes_outlive_the_capture(ragged):
    expected = ragged.read_bytes()
    offset, length = records(ragged)[0]
    cap = korvane.open(ragged)
    codes = cap.codes(0)[10:]
    cap.close()
    del cap
    gc.collect()
    assert codes.tobytes() == expected[offset + 10:offset + length]


# A fresh interpreter: opens the file, sums one channel's codes through its
# view, and reports its own (anonymous) resident memory before and after.
MEASURE = textwrap.dedent("""
    import sys, numpy, korvane
    def anon_kib():
        for line in open("/proc/self/status"):
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    before = anon_kib()
    with korvane.open(sys.argv[1]) as cap:
        total = int(cap.codes(int(sys.argv[2])).sum(dtype=numpy.uint64))
        after = anon_kib()
    print(total, after - before)
""")


def test_a_gigabyte_capture_costs_no_memory_of_its_own(tmp_path):
    """The pages that the sum touches are the system's file cache, mapped into
    the process (its RssFile), dropped without a write when memory runs short;
    the process's own memory (RssAnon) must not grow with the capture."""
    samples = 256 << 20  # per channel: 4 x 256 Mi = 1 GiB of codes
    if shutil.disk_usage(tmp_path).free < 3 * 4 * samples:
        pytest.skip("less than 3 GiB free for the 1 GiB capture")
    path = tmp_path / "big.wfm"
    try:
        # Short periods: the generator tiles them, so the file takes seconds.
        generate(path, "--channels", 4, "--length", samples, "--shape", "sine,ramp,square,const",
                 "--cycles", 1000000)
        offset, length = records(path)[1]
        with open(path, "rb") as f:
            f.seek(offset)
            expected = 0
            for _ in range(0, length, 1 << 26):
                expected += int(numpy.frombuffer(f.read(1 << 26), numpy.uint8).sum(dtype=numpy.uint64))
        proc = subprocess.run([sys.executable, "-c", MEASURE, str(path), "1"],
                              capture_output=True, text=True, timeout=600)
        assert proc.returncode == 0, proc.stderr
        total, grown_kib = map(int, proc.stdout.split())
        assert total == expected
        assert grown_kib < 16 * 1024, "RssAnon grew by %d KiB" % grown_kib
    finally:
        path.unlink(missing_ok=True)
