"""Oscilloscope waveform files (.wfm/.bin) straight into NumPy."""

import os
from types import TracebackType
from typing import Any, Iterable, Literal, SupportsIndex, Union

import numpy
import numpy.typing

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
# A position from 0 (int, numpy integer) or a name in any letter case; not bytes.
_Channel = Union[SupportsIndex, str]
_Float = Union[type[numpy.float32], type[numpy.float64], numpy.dtype[Any], str]

class WaveformError(Exception):
    """A waveform file that cannot be read as a capture."""

    status: int
    reason: str
    filename: Any

class Capture:
    """One waveform file, opened in place."""

    def __init__(self, path: _Path) -> None: ...
    @property
    def header(self) -> dict[str, Any]: ...
    @property
    def channels(self) -> list[str]: ...
    @property
    def path(self) -> Union[str, bytes]: ...
    @property
    def closed(self) -> bool: ...
    def __len__(self) -> int: ...
    def volts(
        self, ch: _Channel | Iterable[_Channel] | None = None, dtype: _Float = numpy.float32
    ) -> numpy.typing.NDArray[numpy.floating[Any]]: ...
    def codes(self, ch: _Channel) -> numpy.typing.NDArray[numpy.uint8]: ...
    def time(self) -> numpy.typing.NDArray[numpy.float64]: ...
    def to_pandas(
        self, channels: _Channel | Iterable[_Channel] | None = None, time: bool = False
    ) -> Any: ...
    def to_xarray(self, channels: _Channel | Iterable[_Channel] | None = None) -> Any: ...
    def measure(
        self,
        channels: _Channel | Iterable[_Channel] | None = None,
        start: int | float | str | None = None,
        stop: int | float | str | None = None,
    ) -> dict[str, dict[str, Any]]: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Capture": ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        tb: TracebackType | None,
    ) -> Literal[False]: ...

def open(path: _Path) -> Capture: ...
def convert(
    source: _Path, output: _Path, format: str | None = None, replace: bool = False
) -> dict[str, Any]: ...
