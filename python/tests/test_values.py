"""The module's values against the converter's own outputs: volts() bit for
bit equal to the .npy that wfm2csv writes, float64 volts and to_pandas() the
exact doubles that the CSV rounds to six digits, header equal to
`wfm2csv --info --json`."""

import json
from fractions import Fraction

import numpy
import pandas
import pytest

import korvane
from conftest import run_wfm2csv


def npy_of(path):
    code, _, err = run_wfm2csv("-q", "-f", "-F", "npy", path)
    assert code == 0, err
    return numpy.load(path.with_suffix(".npy"))


def bits(a):
    return a.view(numpy.uint32 if a.dtype == numpy.float32 else numpy.uint64)


def test_volts_equal_the_npy_output_bit_for_bit(ragged):
    expected = npy_of(ragged)
    with korvane.open(ragged) as cap:
        table = cap.volts()
        assert table.dtype == numpy.float32 and table.shape == (200000, 5) == expected.shape
        assert numpy.array_equal(bits(table), bits(expected))
        # float64 are the doubles the npy values are rounded from.
        doubles = cap.volts(dtype=numpy.float64)
        assert doubles.dtype == numpy.float64 and doubles.shape == expected.shape
        assert numpy.array_equal(bits(doubles.astype(numpy.float32)), bits(expected))
        assert numpy.array_equal(numpy.isnan(doubles), numpy.isnan(expected))


def test_one_channel_is_its_own_length_by_position_or_name(ragged):
    expected = npy_of(ragged)
    with korvane.open(ragged) as cap:
        assert cap.channels == ["CH1", "CH2", "CH3", "CH4", "CH6"]
        for j, (name, length) in enumerate(zip(cap.channels, [200000, 131073, 0, 65535, 1])):
            column = expected[:length, j]
            for ch in (j, name, j - 5):
                assert numpy.array_equal(bits(cap.volts(ch)), bits(column)), ch
            assert cap.volts(name, "float64").shape == (length,)


@pytest.mark.parametrize("div, off, code, value", [
    (1.0, 0.0, 0, -5.12), (1.0, 0.0, 255, 5.08), (1.0, 0.0, 128, 0.0),
    (0.05, 0.012, 134, 0.0),  # ratio exactly 12: zero, not a rounding residue
    (0.01, -0.036, 38, -5.684341886080802e-18),  # ratio -179.99999999999997
])
def test_float64_values_keep_the_order_of_operations(gen, div, off, code, value):
    # Noise over all 256 codes.
    path = gen("c.wfm", "--channels", 1, "--length", 4096, "--shape", "noise", "--amplitude", 128,
               "--scale", div, "--offset=%r" % off)
    with korvane.open(path) as cap:
        codes = cap.codes(0)
        at = int(numpy.flatnonzero(codes == code)[0])
        assert cap.volts(0, numpy.float64)[at] == value


def test_float64_volts_are_the_codes_through_scale_and_offset(ragged):
    """Every code's value against (k - 128) * scale / 25 - offset, computed in
    exact rational arithmetic. The converter rounds four steps (scale / 50,
    offset over that, the difference, the product), each within half an ulp,
    so a value may be off by 3 * 2**-53 of |(k - 128) * scale / 25| + |offset|:
    2**-51 of it is allowed. The exact doubles of the rounded steps are held
    by the literal values above."""
    with korvane.open(ragged) as cap:
        for j, record in enumerate(cap.header["channels"]):
            scale, offset = Fraction(record["scale"]), Fraction(record["offset"])
            codes = cap.codes(j)
            volts = cap.volts(j, numpy.float64)
            for k in numpy.unique(codes):
                got = numpy.unique(volts[codes == k])
                assert len(got) == 1, (j, k, got)  # one value per code
                term = (int(k) - 128) * scale / 25
                error = abs(Fraction(float(got[0])) - (term - offset))
                assert error <= (abs(term) + abs(offset)) * Fraction(1, 2**51), (j, k, got[0])
        # The noise channel holds codes far on either side of 128.
        assert len(numpy.unique(cap.codes(0))) > 128


def test_to_pandas_gives_the_exact_doubles_that_the_csv_rounds(gen):
    path = gen("p.wfm", "--channels", 4, "--length", "3000,2999,1,2500",
               "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,2e-3,2",
               "--offset=-0.036,0.012,1e-5,-0.25", "--rate", 1.25e6)
    code, _, err = run_wfm2csv("-q", "-f", path)
    assert code == 0, err
    csv = pandas.read_csv(path.with_suffix(".csv"), header=20)
    with korvane.open(path) as cap:
        frame = cap.to_pandas()
        doubles = cap.volts(dtype=numpy.float64)
        timed = cap.to_pandas(channels=["CH4", 0], time=True)
        t = cap.time()
        one = [list(cap.to_pandas(ch).columns) for ch in ("CH2", 1, [1])]
    assert one == [["CH2"]] * 3
    assert frame.index.name == "Num"
    assert list(frame.index) == list(csv["Num"])
    assert list(frame.columns) == list(csv.columns[1:])
    assert numpy.array_equal(bits(frame.to_numpy()), bits(doubles))
    six = numpy.vectorize(lambda v: float("%.6g" % v))
    rounded_somewhere = False
    for name in frame.columns:
        ours, theirs = frame[name].to_numpy(), csv[name].to_numpy()
        assert numpy.array_equal(numpy.isnan(ours), numpy.isnan(theirs)), name
        kept = ~numpy.isnan(ours)
        ours, theirs = ours[kept], theirs[kept]
        # The CSV's texts are the doubles to six digits; where that rounds,
        # the frame keeps the double and differs from read_csv.
        assert numpy.array_equal(six(ours), theirs), name
        rounds = six(ours) != ours
        assert numpy.array_equal(ours != theirs, rounds), name
        rounded_somewhere |= bool(rounds.any())
    assert rounded_somewhere
    assert list(timed.columns) == ["Time", "CH4", "CH1"]
    assert numpy.array_equal(timed["CH1"].to_numpy(), frame["CH1"].to_numpy(), equal_nan=True)
    assert numpy.array_equal(timed["Time"].to_numpy(), t)


def test_time_is_the_row_number_over_the_sampling_frequency(gen):
    path = gen("t.wfm", "--channels", 2, "--length", "1000,40", "--rate", 3e7)
    with korvane.open(path) as cap:
        t = cap.time()
        assert len(cap) == 1000
    assert t.dtype == numpy.float64
    assert numpy.array_equal(t, numpy.arange(1000) / 3e7)


def test_header_is_the_info_json_of_wfm2csv(gen):
    path = gen("h.wfm", "--channels", 3, "--length", "100,50,7", "--device", "Scope ünï",
               "--trig-type", "Pulse", "--acq", 2, "--couple", "0,1,2", "--probe-att", "1,10,100")
    code, out, err = run_wfm2csv("--info", "--json", path)
    assert code == 0, err
    with korvane.open(path) as cap:
        header = cap.header
        described = json.loads(out)
        assert described.pop("file") == str(path)  # --info names the file it describes
        assert header == described
        header["deviceName"] = "changed"
        assert cap.header["deviceName"] == "Scope ünï"  # each access is a new dict
    assert [c["name"] for c in header["channels"]] == ["CH1", "CH2", "CH3"]
