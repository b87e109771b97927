"""Failures: each status a file can end with, as WaveformError carrying the
code and reason that wfm2csv reports for the same file; OSError for a file
that cannot be opened; every file of the fuzz corpus and a few hundred
mutated files raise or read, and never bring the interpreter down."""

import errno
import importlib
import os
import pathlib
import random
import sys

import numpy
import pytest

import korvane
from conftest import FUZZ_CORPUS, cli_outcome, run_wfm2csv


def _corpus_manifest():
    """tests/fuzz/corpus_manifest.py, beside the corpus, as a module."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(FUZZ_CORPUS)))
    return importlib.import_module("corpus_manifest")


FAULTY = _corpus_manifest().faulty()


@pytest.mark.parametrize("fault", FAULTY, ids=[f.name for f in FAULTY])
def test_each_failing_status_raises_with_the_converters_code_and_reason(tmp_path, fault):
    path = pathlib.Path(fault.path)
    assert cli_outcome(path, tmp_path) == (fault.status, fault.sentence)
    with pytest.raises(korvane.WaveformError) as caught:
        korvane.open(path)
    e = caught.value
    assert (e.status, e.reason, e.filename) == (fault.status, fault.sentence, str(path))
    assert str(e) == "%s: %s (status %d)" % (path, fault.sentence, fault.status)


def test_a_missing_file_is_file_not_found_with_status_1(tmp_path):
    missing = tmp_path / "nothing.wfm"
    code, _, err = run_wfm2csv("-q", missing)
    assert code == 1
    with pytest.raises(FileNotFoundError) as caught:
        korvane.open(missing)
    e = caught.value
    assert (e.errno, e.filename, e.status) == (errno.ENOENT, str(missing), 1)
    assert e.reason in err


def test_a_folder_is_not_a_waveform_file(tmp_path):
    with pytest.raises(IsADirectoryError) as caught:
        korvane.open(tmp_path)
    assert caught.value.status == 1


def test_paths_of_every_kind_open(ragged):
    for path in (ragged, str(ragged), os.fsencode(ragged)):
        with korvane.open(path) as cap:
            assert len(cap) == 200000 and cap.path == os.fspath(path)


def test_a_closed_capture_keeps_its_records_but_reads_no_samples(ragged):
    cap = korvane.open(ragged)
    with cap:
        assert not cap.closed
    assert cap.closed and "closed" in repr(cap)
    assert len(cap) == 200000 and cap.channels[0] == "CH1" and cap.header["samples"] == 200000
    for read in (cap.volts, lambda: cap.volts(0), lambda: cap.codes(0), cap.time, cap.to_pandas):
        with pytest.raises(ValueError, match="closed"):
            read()
    cap.close()  # twice is fine


@pytest.mark.parametrize("call, error", [
    (lambda cap: cap.volts(5), IndexError),
    (lambda cap: cap.volts(-6), IndexError),
    (lambda cap: cap.codes("CH5"), KeyError),
    (lambda cap: cap.codes(1.0), TypeError),
    (lambda cap: cap.codes(True), TypeError),
    (lambda cap: cap.volts(dtype=numpy.int16), TypeError),
    (lambda cap: cap.volts(dtype=">f4"), TypeError),
    (lambda cap: cap.to_pandas(channels=["CH1", 9]), IndexError),
])
def test_wrong_arguments_raise(ragged, call, error):
    with korvane.open(ragged) as cap:
        with pytest.raises(error):
            call(cap)


def read_all(path):
    """Everything the module offers for a file; the volts as float32."""
    with korvane.open(path) as cap:
        volts = cap.volts()
        assert volts.shape == (len(cap), len(cap.channels))
        for j in range(len(cap.channels)):
            assert cap.codes(j).shape == cap.volts(j).shape
        assert cap.header["samples"] == len(cap)
        return volts


@pytest.mark.parametrize("name", sorted(os.listdir(FUZZ_CORPUS)))
def test_fuzz_corpus_reads_as_the_converter_converts(tmp_path, name):
    path = pathlib.Path(FUZZ_CORPUS) / name
    status, result = cli_outcome(path, tmp_path)
    if status == 0:
        expected = numpy.load(result)
        assert numpy.array_equal(read_all(path).view(numpy.uint32), expected.view(numpy.uint32))
    else:
        with pytest.raises(korvane.WaveformError) as caught:
            read_all(path)
        assert (caught.value.status, caught.value.reason) == (status, result)


def mutate(data, rng):
    """A few bytes of the header and records overwritten, often with extreme
    values, or the file cut short."""
    data = bytearray(data)
    if rng.random() < 0.1:
        return bytes(data[:rng.randrange(len(data))])
    for _ in range(rng.randint(1, 6)):
        at = rng.randrange(min(len(data), 424 + 120 * 4))
        value = rng.choice([0x00, 0x7F, 0x80, 0xFF, rng.randrange(256)])
        for k in range(rng.choice([1, 1, 4, 8])):
            if at + k < len(data):
                data[at + k] = value
    return bytes(data)


def test_mutated_files_raise_or_read(gen, tmp_path):
    """Each ends in a status of the file, or reads; anything else fails, a
    MemoryError too: no file of 2 kB needs much memory."""
    original = gen("m.wfm", "--channels", 4, "--length", "700,300,0,1000").read_bytes()
    rng = random.Random(16)
    outcomes = set()
    for i in range(400):
        path = tmp_path / "mutant.wfm"
        path.write_bytes(mutate(original, rng))
        try:
            read_all(path)
            outcomes.add(0)
        except korvane.WaveformError as e:
            assert e.status in (2, 3, 4, 6, 7), e
            outcomes.add(e.status)
    # The mutations reach well past the first checks.
    assert {0, 4, 6, 7} <= outcomes, outcomes


def test_a_file_cut_short_after_open_raises_status_6_on_reading(ragged, tmp_path):
    _, reason = cli_outcome(pathlib.Path(FUZZ_CORPUS) / "past-end.wfm", tmp_path)
    with korvane.open(ragged) as cap:
        os.truncate(ragged, 424 + 120 * 5 + 1000)
        for read in (cap.volts, lambda: cap.volts("CH2", numpy.float64)):
            with pytest.raises(korvane.WaveformError) as caught:
                read()
            assert (caught.value.status, caught.value.reason) == (6, reason)
