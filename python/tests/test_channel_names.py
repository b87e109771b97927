"""Channel names and positions agree between wfm2csv -C and the module: the
same channels in any letter case, positions from 1 for -C and from 0 in
Python, giving the same values in the same order."""

import numpy
import pytest

import korvane
from conftest import run_wfm2csv

# (-C LIST, the same channels as the module takes them)
CASES = [
    ("CH3,CH1", ["CH3", "CH1"]),
    ("ch3,cH1", ["Ch3", "ch1"]),
    ("3,1", [2, 0]),
    ("4", [3]),
    ("ch2,4", ["CH2", -1]),
]


@pytest.mark.parametrize("choice, picked", CASES)
def test_the_same_channels_by_name_or_position(gen, choice, picked):
    path = gen("four.wfm", "--channels", 4, "--length", 3000, "--shape", "sine,noise,ramp,square")
    code, out, err = run_wfm2csv("-q", "-F", "npy", "-C", choice, "-o", path.with_suffix(".npy"),
                                 path)
    assert code == 0, err
    code, csv, err = run_wfm2csv("-q", "-C", choice, "-o", "-", path)
    assert code == 0, err
    heading = csv.split("\r\n")[20].split(",")[1:]
    with korvane.open(path) as cap:
        assert list(cap.to_pandas(picked).columns) == heading
        assert numpy.array_equal(numpy.load(path.with_suffix(".npy")), cap.volts(picked))


@pytest.mark.parametrize("unknown", ["CH5", "5"])
def test_an_unknown_channel_is_refused_by_both(gen, unknown):
    path = gen("two.wfm", "--channels", 2, "--length", 100)
    code, _, err = run_wfm2csv("-q", "-C", unknown, "-o", path.with_suffix(".csv"), path)
    assert code == 2 and "the channels are CH1, CH2" in err
    with korvane.open(path) as cap, pytest.raises((KeyError, IndexError)):
        cap.volts(unknown if not unknown.isdigit() else int(unknown) - 1)
