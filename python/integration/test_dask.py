"""korvane.dask on a real distributed.LocalCluster (two worker processes on
127.0.0.1) over a few dozen generated captures, some of them hostile:
statistics equal to the serial ones, convert_many writing wfm2csv's bytes,
and the hostile files coming back with wfm2csv's status."""

import os
import re

import numpy
import pytest
from distributed import Client, LocalCluster

import korvane
import korvane.dask
from conftest import generate, run_wfm2csv

ERROR_LINE = re.compile(r"^wfm2csv: (.+?): (.+) \(status (\d+)\)$")
GOOD = 24


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def captures(tmp_path_factory):
    """GOOD captures of assorted shapes and sizes, then hostile files: empty,
    not a waveform file, data past the end, missing."""
    folder = tmp_path_factory.mktemp("captures")
    shapes = ["sine", "noise", "square", "ramp", "const"]
    for i in range(GOOD):
        generate(folder / ("run%02d.wfm" % i), "--channels", 1 + i % 4,
                 "--length", 1000 + 7919 * i, "--shape", shapes[i % 5], "--seed", i,
                 "--scale", 0.01 * (1 + i % 3))
    (folder / "empty.wfm").write_bytes(b"")
    generate(folder / "magic.wfm", "--fault", "bad-magic")
    generate(folder / "cut.wfm", "--length", 5000, "--fault", "data-past-end")
    hostile = [str(folder / name) for name in ("empty.wfm", "magic.wfm", "cut.wfm", "missing.wfm")]
    return folder, korvane.dask.capture_paths(str(folder / "run*.wfm")) + hostile


def wfm2csv_statuses(paths, out, format):
    """{path: status} for the files wfm2csv fails on."""
    proc = run_wfm2csv("-q", "-j", 2, "-F", format, "-d", out, *paths)
    failed = {}
    for line in proc.stderr.decode().splitlines():
        m = ERROR_LINE.match(line)
        assert m, line
        failed[m.group(1)] = int(m.group(3))
    return failed


def test_statistics_equal_the_serial_ones(client, captures):
    _, paths = captures
    results = korvane.dask.statistics(paths, client=client)
    assert [r["source"] for r in results] == paths
    for result in results[:GOOD]:
        assert result["status"] == 0, result
        with korvane.open(result["source"]) as cap:
            for name in cap.channels:
                v = cap.volts(name, dtype=numpy.float64)
                got = result["channels"][name]
                assert got == cap.measure(name)[name]
                assert (got["min"], got["max"]) == (v.min(), v.max())
                assert got["rms"] == pytest.approx(numpy.sqrt(numpy.mean(v * v)), rel=1e-12)
    statuses = {os.path.basename(r["source"]): r["status"] for r in results[GOOD:]}
    assert statuses == {"empty.wfm": 2, "magic.wfm": 7, "cut.wfm": 6, "missing.wfm": 1}


@pytest.mark.parametrize("format", ["csv", "npy"])
def test_convert_many_writes_the_bytes_of_wfm2csv(client, captures, tmp_path, format):
    _, paths = captures
    outcomes = korvane.dask.convert_many(paths, format=format, out_dir=tmp_path / "dask",
                                         client=client)
    failed = wfm2csv_statuses(paths, tmp_path / "cli", format)
    assert [o["source"] for o in outcomes] == paths
    for outcome in outcomes:
        name = os.path.basename(outcome["path"])
        if outcome["source"] in failed:
            assert outcome["status"] == failed[outcome["source"]], outcome
            assert not outcome["converted"] and outcome["reason"]
            assert not os.path.exists(outcome["path"])
            continue
        assert outcome["converted"] and outcome["status"] == 0, outcome
        written = (tmp_path / "dask" / name).read_bytes()
        assert written == (tmp_path / "cli" / name).read_bytes(), name
        assert outcome["bytes"] == len(written) and outcome["rows"] > 0
    assert len(failed) == 4


def test_convert_many_keeps_existing_outputs_unless_told(captures, tmp_path):
    """Without a client: Dask's local processes; an existing output stays."""
    _, paths = captures
    first = paths[:2]
    (tmp_path / "run00.csv").write_text("mine")
    outcomes = korvane.dask.convert_many(first, out_dir=tmp_path)
    assert [o["status"] for o in outcomes] == [5, 0]
    assert (tmp_path / "run00.csv").read_text() == "mine"
    outcomes = korvane.dask.convert_many(first, out_dir=tmp_path, replace=True)
    assert [o["status"] for o in outcomes] == [0, 0]
    with pytest.raises(ValueError):
        korvane.dask.convert_many(first, format="doc", out_dir=tmp_path)


def test_open_many_gives_lazy_datasets(client, captures):
    folder, paths = captures
    datasets = korvane.dask.open_many(str(folder / "run0*.wfm"), chunks=4000)
    assert list(datasets) == paths[:10]
    ds = datasets[paths[9]]
    peaks = {name: float(abs(ds[name]).max().compute()) for name in ds.data_vars}
    with korvane.open(paths[9]) as cap:
        assert peaks == {n: float(numpy.abs(cap.volts(n)).max()) for n in cap.channels}


def test_batches_walk_folders_as_wfm2csv_and_never_share_an_output(gen, tmp_path):
    caps = tmp_path / "caps"
    for folder in ("day1", "day2", os.path.join("day2", "deeper")):
        (caps / folder).mkdir(parents=True)
    for day in ("day1", "day2"):
        gen(os.path.join("caps", day, "run1.wfm"), "--channels", 1, "--length", 100)
    gen(os.path.join("caps", "day2", "deeper", "run2.BIN"), "--channels", 1, "--length", 100)
    found = korvane.dask.capture_paths(str(caps))
    assert [os.path.relpath(p, caps) for p in found] == [
        os.path.join("day1", "run1.wfm"), os.path.join("day2", "deeper", "run2.BIN"),
        os.path.join("day2", "run1.wfm")]
    # The tree kept below out_dir, as wfm2csv -d keeps it, with its bytes.
    outcomes = korvane.dask.convert_many(str(caps), out_dir=tmp_path / "py")
    assert all(o["converted"] for o in outcomes), outcomes
    assert run_wfm2csv("-q", "-d", tmp_path / "cli", caps).returncode == 0
    for o in outcomes:
        relative = os.path.relpath(o["path"], tmp_path / "py")
        assert (tmp_path / "cli" / relative).read_bytes() == open(o["path"], "rb").read()
    # Two inputs of one output name, flat: refused before anything is written.
    flat = [caps / "day1" / "run1.wfm", caps / "day2" / "run1.wfm"]
    with pytest.raises(ValueError, match="is also the output of"):
        korvane.dask.convert_many(flat, out_dir=tmp_path / "flat", replace=True)
    assert not os.path.exists(tmp_path / "flat")
