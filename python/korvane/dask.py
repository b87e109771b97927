"""Many captures at once with Dask: on this machine's cores, or on a cluster
when given a distributed.Client connected to its scheduler.

    from distributed import Client
    import korvane.dask
    client = Client("tcp://scheduler:8786")        # or Client() on one machine
    outcomes = korvane.dask.convert_many("captures/", format="npy", out_dir="npy/",
                                         client=client)
    stats = korvane.dask.statistics("captures/*.wfm", client=client)

Each file is one task that reads the file where it runs, so the workers need
the captures at the same paths (a shared file system). A file that cannot be
converted or read never raises: its outcome carries wfm2csv's status and
reason.
"""

import glob
import os
from typing import Any, Dict, List, Optional, Sequence, Union

import korvane

__all__ = ["capture_paths", "convert_many", "open_many", "statistics", "statistics_of"]

# The status of a failure that is no file's fault (an unexpected exception).
_INTERNAL_ERROR = 9

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Paths = Union[_Path, Sequence[_Path]]


def _found(paths: _Paths):
    """The inputs of `paths` as wfm2csv finds them, through its own walk:
    ([(path, relative)], [(folder, reason)]), glob patterns expanded first."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    names = []
    for item in paths:
        item = os.fsdecode(os.fspath(item))
        names += sorted(glob.glob(item)) if glob.has_magic(item) else [item]
    files, unread = korvane._walk(names)
    return ([(os.fsdecode(p), r) for p, r in files],
            [(os.fsdecode(folder), reason) for folder, reason in unread])


def capture_paths(paths: _Paths) -> List[str]:
    """The waveform files named by `paths`, as wfm2csv finds them: a folder
    (its .wfm and .bin files, in the folders below too, sorted by name
    within each), a glob pattern, one path, or a list of any of these. A
    folder that cannot be read raises OSError with its reason."""
    files, unread = _found(paths)
    if unread:
        folder, reason = unread[0]
        raise OSError("%s: %s" % (folder, reason))
    return [p for p, _ in files]


def _convert_one(source, output, format, replace):
    try:
        outcome = korvane.convert(source, output, format=format, replace=replace)
    except Exception as error:  # never raises for one file
        outcome = {"status": _INTERNAL_ERROR, "converted": False, "reason": str(error),
                   "path": output, "rows": 0, "bytes": 0}
    outcome["source"] = source
    return outcome


def _run(function, argument_lists, client):
    """function(*arguments) for each list of arguments, as Dask tasks: on the
    client's cluster, else on the local scheduler's processes."""
    if not argument_lists:
        return []
    if client is not None:
        futures = client.map(function, *zip(*argument_lists), pure=False)
        return client.gather(futures)
    import dask
    tasks = [dask.delayed(function, pure=False)(*arguments) for arguments in argument_lists]
    return list(dask.compute(*tasks, scheduler="processes"))


def convert_many(paths: _Paths, format: str = "csv", out_dir: Optional[_Path] = None,
                 client: Any = None, replace: bool = False) -> List[Dict[str, Any]]:
    """Converts each capture of `paths` (see capture_paths) with the
    converter's own job, one Dask task per file, and returns the outcome of
    each in the same order: korvane.convert()'s dict plus "source". The
    outputs are named and placed as wfm2csv -d places them (NAME.csv),
    beside each input or in out_dir (made when missing) with a walked
    folder's tree kept below it. A file that fails never raises; a folder
    that cannot be read comes first, as an outcome of status 1. An unknown
    format, or two inputs with one output, raises ValueError before
    anything is written."""
    files, unread = _found(paths)
    # The plan refuses an unknown format, or two inputs of one output, with
    # wfm2csv's sentence before anything is written.
    outputs = [os.fsdecode(o) for o in korvane._plan_many(
        [(os.fsencode(p), r) for p, r in files], format,
        None if out_dir is None else os.fspath(out_dir))]
    if out_dir is not None:
        os.makedirs(out_dir, exist_ok=True)
        for output in outputs:  # a walked folder's place below out_dir
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    arguments = [(s, o, format, replace) for (s, _), o in zip(files, outputs)]
    folders = [{"status": 1, "converted": False, "reason": reason, "path": None, "rows": 0,
                "bytes": 0, "source": folder} for folder, reason in unread]
    return folders + _run(_convert_one, arguments, client)


def statistics_of(path: str) -> Dict[str, Any]:
    """Each channel's measurements, Capture.measure() over all its rows:
    {"source", "status", "reason", "channels": {name: {"channel", "samples",
    "min", "max", "vpp", "mean", "rms", "frequency", "period"}}}, the exact
    values of volts(dtype=numpy.float64), None for none; status 0 when the
    file reads, else its status and reason, never an exception."""
    result = {"source": path, "status": 0, "reason": None, "channels": {}}
    try:
        with korvane.open(path) as cap:
            result["channels"] = cap.measure()
    except korvane.WaveformError as error:
        result.update(status=error.status, reason=error.reason, channels={})
    except OSError as error:
        result.update(status=getattr(error, "status", 1), reason=str(error), channels={})
    except Exception as error:
        result.update(status=_INTERNAL_ERROR, reason=str(error), channels={})
    return result


def statistics(paths: _Paths, client: Any = None) -> List[Dict[str, Any]]:
    """statistics_of() of each capture of `paths`, one Dask task per file, in
    order."""
    return _run(statistics_of, [(p,) for p in capture_paths(paths)], client)


def open_many(paths: _Paths, chunks: Any = None) -> Dict[str, Any]:
    """The captures of `paths` as lazy Datasets, {path: xarray.Dataset}, each
    channel a Dask array read in chunks of `chunks` rows (default: Dask's
    choice) when computed. A file that does not open raises, as
    xarray.open_dataset does: unlike convert_many and statistics, which
    report each file and go on, this gives data to compute with, and a
    mapping with a file silently missing would give a wrong analysis rather
    than an error."""
    from korvane._xarray import KorvaneBackendEntrypoint
    import xarray
    chunk_spec = {"time": chunks if chunks is not None else "auto"}
    return {p: xarray.open_dataset(p, engine=KorvaneBackendEntrypoint, chunks=chunk_spec)
            for p in capture_paths(paths)}
