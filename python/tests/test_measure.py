"""The measurements three ways: wfm2csv --measure --json, Capture.measure()
and the definitions computed here with NumPy on volts(dtype=float64), over a
table of generated captures. min, max and vpp agree exactly, mean and rms to
1e-12 of the larger of |min| and |max|, the frequency to 1e-9 relative; a
refused file gives wfm2csv's status in each."""

import json
import math

import numpy
import pytest

import korvane
from conftest import cli_outcome, run_wfm2csv

KEYS = ("channel", "samples", "min", "max", "vpp", "mean", "rms", "frequency", "period")


def crossing_frequency(v, first_row, rate):
    """(k - 1) / (tk - t1) over the rising crossings of the middle level with
    the hysteresis of a tenth of vpp; None for fewer than two."""
    mn, mx = v.min(), v.max()
    if not mx > mn or not (rate > 0 and math.isfinite(rate) and math.isfinite(1 / rate)):
        return None
    m = (mn + mx) / 2
    low_level = m - (mx - mn) / 10
    low, high = v <= low_level, v >= m
    times, armed = [], False
    for i in numpy.flatnonzero(low | high):
        if low[i]:
            armed = True
        elif armed:
            row = first_row + int(i)
            t0, t1 = (row - 1) / rate, row / rate
            times.append(t0 + (m - v[i - 1]) / (v[i] - v[i - 1]) * (t1 - t0))
            armed = False
    if len(times) < 2:
        return None
    return (len(times) - 1) / (times[-1] - times[0])


def reference(v, first_row, rate):
    """The quantities of the volts `v` of rows first_row.. by their definitions."""
    if len(v) == 0:
        return dict(samples=0, min=None, max=None, vpp=None, mean=None, rms=None,
                    frequency=None, period=None)
    mn, mx = float(v.min()), float(v.max())
    # Scaled by a power of two, exactly, so that squares of huge or tiny
    # values neither overflow nor underflow.
    largest = max(abs(mn), abs(mx))
    scale = 2.0 ** math.frexp(largest)[1] if largest else 1.0
    w = v / scale
    f = crossing_frequency(v, first_row, rate)
    return dict(samples=len(v), min=mn, max=mx, vpp=mx - mn, mean=scale * float(numpy.mean(w)),
                rms=scale * math.sqrt(float(numpy.mean(w * w))), frequency=f,
                period=None if f is None else 1 / f)


def first_row_at(seconds, rate):
    """The least row whose time row / rate is at or after `seconds`."""
    row = max(0, math.ceil(seconds * rate))
    while row > 0 and (row - 1) / rate >= seconds:
        row -= 1
    while row / rate < seconds:
        row += 1
    return row


def bound(text, rate, default, rows):
    if text is None:
        return default
    if text.endswith("r"):
        return min(int(text[:-1]), rows)
    assert text.endswith("us")
    return min(first_row_at(float(text[:-2]) * 1e-6, rate), rows)


CASES = {
    "sine": (["--channels", 2, "--length", 100000, "--shape", "sine", "--cycles", "37,250",
              "--scale", "0.5,2", "--offset=0.1,-0.3"], None, None),
    "square with a duty cycle": (["--channels", 3, "--length", 60000, "--shape", "square",
                                  "--duty", "0.1,0.3,0.85", "--cycles", "40,7,123"], None, None),
    "ramp": (["--channels", 1, "--length", 50000, "--shape", "ramp", "--cycles", 12], None, None),
    "noise": (["--channels", 2, "--length", 80000, "--shape", "noise", "--seed", 5,
               "--scale", "0.01,5", "--offset=-0.036,1"], None, None),
    "DC": (["--channels", 1, "--length", 5000, "--shape", "const", "--center", 90], None, None),
    "one sample": (["--channels", 2, "--length", 1, "--shape", "sine,const"], None, None),
    "ragged": (["--channels", 4, "--length", "40000,25000,0,3", "--shape", "sine,square,ramp,noise",
                "--cycles", 20], "10000r", "30000r"),
    "a window in rows": (["--channels", 2, "--length", 90000, "--shape", "sine,noise",
                          "--cycles", 45], "1234r", "70001r"),
    "a window in seconds": (["--channels", 2, "--length", 90000, "--shape", "square,sine",
                             "--cycles", 45, "--rate", 2.5e8], "3.3us", "200us"),
    "extreme scales": (["--channels", 3, "--length", 30000, "--shape", "sine,noise,square",
                        "--scale", "1e-300,1e300,3e-310", "--offset=2e-301,-5e300,0",
                        "--cycles", 9], None, None),
    "no sample times": (["--channels", 1, "--length", 2000, "--shape", "square", "--rate", 0],
                        None, "1500r"),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_cli_module_and_numpy_agree(gen, case):
    options, start, stop = CASES[case]
    path = gen("m.wfm", *options)
    window = [a for flag, a in (("--from", start), ("--to", stop)) if a for a in (flag, a)]
    code, out, err = run_wfm2csv("--measure", "--json", *window, path)
    assert code == 0, err
    line = json.loads(out)
    assert line["file"] == str(path) and line["status"] == 0
    with korvane.open(path) as cap:
        rate = cap.header["samplingFrequency"]
        module = cap.measure(start=start, stop=stop)
        assert list(module) == cap.channels == [c["channel"] for c in line["channels"]]
        for got in line["channels"]:
            name = got["channel"]
            assert list(got) == list(KEYS)
            assert module[name] == got, name
            v = cap.volts(name, dtype=numpy.float64)
            first = bound(start, rate, 0, len(cap))
            end = min(bound(stop, rate, len(cap), len(cap)), len(v))
            want = reference(v[first:end], first, rate)
            what = "%s %s" % (case, name)
            assert got["samples"] == want["samples"], what
            for key in ("min", "max", "vpp"):
                assert got[key] == want[key], (what, key)
            if want["samples"]:
                near = 1e-12 * max(abs(want["min"]), abs(want["max"]))
                assert abs(got["mean"] - want["mean"]) <= near, what
                assert abs(got["rms"] - want["rms"]) <= near, what
            for key in ("frequency", "period"):
                if want[key] is None:
                    assert got[key] is None, (what, key)
                else:
                    assert got[key] == pytest.approx(want[key], rel=1e-9), (what, key)


def test_cases_hold_what_they_are_for(gen):
    """Each kind of result the table means to reach is reached: frequencies
    and their absence, an empty channel, a huge and a tiny scale."""
    seen = set()
    for case, (options, start, stop) in CASES.items():
        with korvane.open(gen(case.replace(" ", "_") + ".wfm", *options)) as cap:
            for m in cap.measure(start=start, stop=stop).values():
                seen.add("frequency" if m["frequency"] else "no frequency")
                if m["samples"] == 0:
                    seen.add("empty")
                elif max(abs(m["min"]), abs(m["max"])) > 1e299:
                    seen.add("huge")
                elif 0 < max(abs(m["min"]), abs(m["max"])) < 1e-299:
                    seen.add("tiny")
    assert seen == {"frequency", "no frequency", "empty", "huge", "tiny"}


@pytest.mark.parametrize("rate,length,period", [(1e6, 1000000, 1287), (2.5e8, 3000000, 333)])
def test_a_sine_of_known_frequency(gen, rate, length, period):
    # The generator tiles one period of `period` rows: the sine's frequency
    # is rate / period.
    path = gen("s.wfm", "--channels", 1, "--length", length, "--shape", "sine",
               "--cycles", length / period, "--rate", rate, "--amplitude", 100)
    with korvane.open(path) as cap:
        f = cap.measure()["CH1"]["frequency"]
    assert f == pytest.approx(rate / period, rel=1e-4)


def test_channels_and_window_choose_what_is_measured(gen):
    path = gen("c.wfm", "--channels", 4, "--length", 20000, "--shape", "sine,square,ramp,noise")
    code, out, err = run_wfm2csv("--measure", "--json", "-C", "CH3,1", "--from", "100r",
                                 "--to", "900r", path)
    assert code == 0, err
    channels = json.loads(out)["channels"]
    with korvane.open(path) as cap:
        assert channels == list(cap.measure(["CH3", 0], 100, 900).values())
        assert cap.measure(["CH3", 0], "100r", "900r") == cap.measure(["CH3", 0], 100, 900)
    assert [c["channel"] for c in channels] == ["CH3", "CH1"]
    assert all(c["samples"] == 800 for c in channels)


def test_the_table_shows_each_channel_in_engineering_units(gen):
    path = gen("t.wfm", "--channels", 2, "--length", 10000, "--shape", "square,const",
               "--cycles", 10, "--rate", 1e6)
    code, out, err = run_wfm2csv("--measure", path)
    assert code == 0, err
    lines = out.splitlines()
    assert lines[0] == "%s: rows 0 to 10000" % path
    assert lines[1].split() == ["Channel", "Samples", "Min", "Max", "Vpp", "Mean", "RMS",
                                "Frequency", "Period"]
    ch1, ch2 = lines[2].split(), lines[3].split()
    assert ch1[:2] == ["CH1", "10000"] and ch1[-4:] == ["1", "kHz", "1", "ms"]
    # A flat channel has no frequency or period.
    assert ch2[0] == "CH2" and ch2[-2:] == ["-", "-"]


@pytest.mark.parametrize("fault", ["bad-magic", "empty", "data-past-end", "no-data",
                                   "truncate-header"])
def test_a_refused_file_gives_its_status(gen, tmp_path, fault):
    path = gen("bad.wfm", "--length", 1000, "--fault", fault)
    status, reason = cli_outcome(path, tmp_path)
    assert status != 0
    code, out, err = run_wfm2csv("--measure", "--json", path)
    assert code == 1
    assert json.loads(out) == {"file": str(path), "status": status, "channels": []}
    assert err == "wfm2csv: %s: %s (status %d)\n" % (path, reason, status)
    code, out, err2 = run_wfm2csv("--measure", path)
    assert (code, out, err2) == (1, "", err)
    with pytest.raises(korvane.WaveformError) as raised:
        korvane.open(path).measure()
    assert raised.value.status == status


def test_a_missing_file_among_good_ones(gen, tmp_path):
    good = gen("g.wfm", "--length", 100)
    missing = tmp_path / "missing.wfm"
    code, out, err = run_wfm2csv("--measure", "--json", good, missing, good)
    assert code == 1
    lines = [json.loads(line) for line in out.splitlines()]
    assert [(x["file"], x["status"]) for x in lines] == [(str(good), 0), (str(missing), 1),
                                                         (str(good), 0)]
    assert err.startswith("wfm2csv: %s: " % missing) and err.endswith("(status 1)\n")


@pytest.mark.parametrize("args,message", [
    (["--every", "2"], "--every and --measure cannot be used together"),
    (["-o", "x.csv"], "--output and --measure cannot be used together"),
    (["--info"], "--info and --measure cannot be used together"),
])
def test_options_that_write_or_pick_rows_are_usage_errors(gen, args, message):
    path = gen("u.wfm", "--length", 100)
    code, out, err = run_wfm2csv("--measure", *args, path)
    assert (code, out) == (2, "")
    assert err.splitlines()[0] == "wfm2csv: " + message


def test_a_window_outside_or_an_unknown_channel_is_a_usage_error(gen):
    path = gen("w.wfm", "--length", 100)
    for args in (["--from", "500r"], ["-C", "CH9"]):
        code, out, err = run_wfm2csv("--measure", *args, path)
        assert (code, out) == (2, ""), args
        assert str(path) in err, args
    with korvane.open(path) as cap:
        with pytest.raises(ValueError):
            cap.measure(start=500)
        with pytest.raises(ValueError):
            cap.measure(start=50, stop=50)
        with pytest.raises(TypeError):
            cap.measure(start=True)
        with pytest.raises(KeyError):
            cap.measure("CH9")
