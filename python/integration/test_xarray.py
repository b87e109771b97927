"""Captures as xarray Datasets: to_xarray() and the "korvane" backend of
xarray.open_dataset, lazily over the mapped codes, with Dask chunks, stacked
by open_mfdataset, and written to netCDF and Zarr."""

import numpy
import pytest
import xarray

import korvane


def bits(a):
    return numpy.asarray(a).view(numpy.uint32)


def expected_columns(cap):
    return {name: cap.volts()[:, j] for j, name in enumerate(cap.channels)}


def test_to_xarray_holds_the_volts_time_and_settings(ragged):
    with korvane.open(ragged) as cap:
        ds = cap.to_xarray()
        assert list(ds.data_vars) == cap.channels
        for name, column in expected_columns(cap).items():
            assert ds[name].dtype == numpy.float32
            assert (bits(ds[name].values) == bits(column)).all(), name
        assert (ds["time"].values == cap.time()).all()
        record = cap.header["channels"][1]
        assert ds["CH2"].attrs["units"] == "V"
        assert ds["CH2"].attrs["scale"] == record["scale"]
        assert ds["CH2"].attrs["offset"] == record["offset"]
        assert ds.attrs["samplingFrequency"] == 2.5e8 and ds.attrs["source"] == "ragged.wfm"
        # Positions from 0 and names in any letter case, as volts() takes them.
        assert list(cap.to_xarray(["ch4", 0]).data_vars) == ["CH4", "CH1"]
        assert list(cap.to_xarray(numpy.int64(-1)).data_vars) == ["CH4"]


@pytest.mark.parametrize("channels, error", [
    (b"CH1", TypeError), ("CH9", KeyError), (4, IndexError), ([0, 1.5], TypeError),
])
def test_to_xarray_refuses_what_volts_refuses(ragged, channels, error):
    with korvane.open(ragged) as cap:
        with pytest.raises(error):
            cap.volts(channels)
        with pytest.raises(error):
            cap.to_xarray(channels)


@pytest.mark.parametrize("chunks", [None, {"time": 10000}])
def test_the_backend_gives_the_same_values(ragged, chunks):
    with korvane.open(ragged) as cap:
        expected = expected_columns(cap)
    with xarray.open_dataset(ragged, engine="korvane", chunks=chunks) as ds:
        for name, column in expected.items():
            if chunks:
                assert ds[name].chunks == ((10000,) * 13 + (1073,),)
            assert (bits(ds[name].values) == bits(column)).all(), name
        # Slices of every kind, past a shorter channel's end too.
        for key in (slice(69990, 70010), slice(None, None, -7), slice(5, 131073, 1000), -1, 69999):
            got = ds["CH1"][key].values
            assert (bits(got) == bits(expected["CH1"][key])).all(), key


def mapped_resident_bytes(path):
    """Resident bytes of this process's maps of `path` (/proc/self/smaps)."""
    total, inside = 0, False
    with open("/proc/self/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5:
                inside = len(fields) >= 6 and fields[5] == str(path)
            elif inside and fields[0] == "Rss:":
                total += int(fields[1]) * 1024
    return total


def test_a_slice_reads_only_its_part(gen):
    big = gen("big.wfm", "--channels", 2, "--length", 40_000_000, "--shape", "noise,sine")
    with xarray.open_dataset(big, engine="korvane") as ds:
        assert mapped_resident_bytes(big) < 1 << 20  # the header only
        part = ds["CH2"].isel(time=slice(20_000_000, 20_010_000)).values
        assert part.shape == (10000,)
        # Two channels of 40 MB each: the slice touched some 10 kB of one
        # (the system maps a few MB around a fault at most) ...
        assert mapped_resident_bytes(big) < 8 << 20
        # ... where the whole of a channel is all of its pages.
        ds["CH1"].values
        assert mapped_resident_bytes(big) > 40_000_000


def test_open_mfdataset_stacks_captures(gen):
    # Not in the names' order, so that the coordinate follows the list given.
    paths = [gen("run%d.wfm" % i, "--channels", 2, "--length", 5000, "--seed", i)
             for i in (2, 0, 1)]
    with xarray.open_mfdataset(paths, engine="korvane", combine="nested",
                               concat_dim="capture") as ds:
        assert ds["CH1"].shape == (3, 5000)
        assert ds["CH1"].dims == ("capture", "time")
        assert list(ds["capture"].values) == [p.name for p in paths]
        for i, path in enumerate(paths):
            with korvane.open(path) as cap:
                assert (bits(ds["CH2"][i].values) == bits(cap.volts("CH2"))).all()
                # A capture picked by its file's name is that file's.
                picked = ds["CH1"].sel(capture=path.name).values
                assert (bits(picked) == bits(cap.volts("CH1"))).all()


def test_one_capture_names_its_file(ragged):
    with korvane.open(ragged) as cap:
        assert cap.to_xarray()["capture"].values[()] == "ragged.wfm"
    with xarray.open_dataset(ragged, engine="korvane") as ds:
        assert ds["capture"].values[()] == "ragged.wfm"
        assert ds["capture"].dims == ()


@pytest.mark.parametrize("store", ["netcdf", "zarr"])
def test_round_trip_through_netcdf_and_zarr(ragged, tmp_path, store):
    with korvane.open(ragged) as cap:
        ds = cap.to_xarray()
    if store == "netcdf":
        ds.to_netcdf(tmp_path / "run.nc", engine="h5netcdf")
        back = xarray.open_dataset(tmp_path / "run.nc", engine="h5netcdf")
    else:
        ds.to_zarr(tmp_path / "run.zarr")
        back = xarray.open_zarr(tmp_path / "run.zarr")
    with back:
        xarray.testing.assert_identical(back.load(), ds)
        for name in ds.data_vars:
            assert (bits(back[name].values) == bits(ds[name].values)).all()
