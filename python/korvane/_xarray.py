"""Captures as xarray Datasets: Capture.to_xarray() and the backend behind
xarray.open_dataset(path, engine="korvane").

The backend reads nothing but the header when it opens: each channel is a
lazy array over the file's mapped sample codes, and indexing it maps only the
codes of the rows asked for through the channel's 256 volts (the values of
Capture.volts(), bit for bit).
"""

import operator
import os
import threading

import numpy
import xarray
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

import korvane

# The header fields that describe the channels: kept per variable instead.
_CHANNEL_FIELDS = ("channels",)


def _storable(attrs):
    """Attributes netCDF and Zarr can hold: no None (a field without a
    value is left out), no bool (as 0 or 1)."""
    return {k: int(v) if isinstance(v, bool) else v for k, v in attrs.items() if v is not None}


def _dataset_attrs(cap):
    attrs = {k: v for k, v in cap.header.items() if k not in _CHANNEL_FIELDS}
    attrs["source"] = os.path.basename(os.fsdecode(cap.path))
    return _storable(attrs)


def _channel_attrs(record):
    return _storable({"units": "V", "scale": record["scale"], "offset": record["offset"],
                      "coupling": record["couplingWord"], "probe": record["probeAttenuation"]})


def _channel_records(cap):
    return {record["name"]: record for record in cap.header["channels"]}


def _picked(cap, channels):
    """The names of the channels `channels` picks, in its order: one channel
    or a list, each a position from 0 or a name in any letter case. The
    module checks each as volts() does (the same errors)."""
    names = cap.channels
    if channels is None:
        return list(names)
    if isinstance(channels, (str, bytes, bytearray)) or hasattr(channels, "__index__"):
        channels = [channels]
    picked = []
    for ch in channels:
        cap._code_volts(ch)  # TypeError, IndexError or KeyError as volts() raises them
        if isinstance(ch, str):
            picked.append(next(n for n in names if n.lower() == ch.lower()))
        else:
            picked.append(names[operator.index(ch)])
    return picked


def _coords(cap):
    """The sample times, and the file's name as a scalar "capture": stacked by
    xarray.open_mfdataset(..., combine="nested", concat_dim="capture"), the
    names become the coordinate that says which capture is which."""
    return {"time": xarray.Variable("time", cap.time(), {"units": "s"}),
            "capture": os.path.basename(os.fsdecode(cap.path))}


def capture_to_dataset(cap, channels=None):
    """Capture.to_xarray(): the samples read now, into memory."""
    records = _channel_records(cap)
    variables = {name: xarray.Variable("time", _column(cap, name), _channel_attrs(records[name]))
                 for name in _picked(cap, channels)}
    return xarray.Dataset(variables, coords=_coords(cap), attrs=_dataset_attrs(cap))


def _column(cap, name):
    """One channel as volts() gives it, padded with NaN to len(cap)."""
    column = numpy.full(len(cap), numpy.nan, dtype=numpy.float32)
    values = cap.volts(name)
    column[:len(values)] = values
    return column


class _OpenCapture:
    """A capture opened on first use in each process: a Dask worker given a
    pickled array opens the file itself."""

    def __init__(self, path):
        self.path = path
        self._cap = None
        self._lock = threading.Lock()

    def get(self):
        with self._lock:
            if self._cap is None or self._cap.closed:
                self._cap = korvane.open(self.path)
            return self._cap

    def close(self):
        with self._lock:
            if self._cap is not None:
                self._cap.close()
            self._cap = None

    def __getstate__(self):
        return {"path": self.path}

    def __setstate__(self, state):
        self.__init__(state["path"])


class ChannelArray(BackendArray):
    """One channel's volts over len(capture) rows, read on indexing."""

    def __init__(self, source, name, rows, length, table):
        self.source = source
        self.name = name
        self.length = length
        self.table = table
        self.shape = (rows,)
        self.dtype = numpy.dtype(numpy.float32)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.BASIC, self._read)

    def _read(self, key):
        rows = key[0]
        if not isinstance(rows, slice):
            row = operator.index(rows)
            row = row + self.shape[0] if row < 0 else row
            return self._rows(range(row, row + 1))[0]
        wanted = range(*rows.indices(self.shape[0]))
        if wanted.step < 0:
            return self._rows(wanted[::-1])[::-1]
        return self._rows(wanted)

    def _rows(self, wanted):
        """The volts of rows `wanted` (a range, step > 0): only their codes are
        touched, so the map reads their pages alone; rows past a shorter
        channel's end are NaN."""
        out = numpy.full(len(wanted), numpy.nan, dtype=numpy.float32)
        have = range(wanted.start, min(wanted.stop, self.length), wanted.step)
        if len(have):
            codes = self.source.get().codes(self.name)
            out[:len(have)] = self.table[codes[have.start:have.stop:have.step]]
        return out


class KorvaneBackendEntrypoint(BackendEntrypoint):
    """xarray.open_dataset(path, engine="korvane"): a waveform file (.wfm,
    .bin) as a Dataset whose channels are read when used."""

    description = "Oscilloscope waveform files (.wfm, .bin) through korvane"
    url = "https://korvane.example.org/"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "channels")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, channels=None):
        source = _OpenCapture(os.fspath(filename_or_obj))
        cap = source.get()
        records = _channel_records(cap)
        variables = {}
        for name in _picked(cap, channels):
            if drop_variables and name in drop_variables:
                continue
            array = ChannelArray(source, name, len(cap), records[name]["length"],
                                 cap._code_volts(name))
            data = indexing.LazilyIndexedArray(array)
            variables[name] = xarray.Variable("time", data, _channel_attrs(records[name]))
        ds = xarray.Dataset(variables, coords=_coords(cap), attrs=_dataset_attrs(cap))
        ds.set_close(source.close)
        return ds

    def guess_can_open(self, filename_or_obj):
        try:
            extension = os.path.splitext(os.fspath(filename_or_obj))[1]
        except TypeError:
            return False
        return extension.lower() in (".wfm", ".bin")
