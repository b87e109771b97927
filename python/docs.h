// The module's docstrings, kept apart from the binding code so that each reads
// as a whole (help(korvane) shows them).
#pragma once

namespace docs {

inline constexpr const char* kModule =
    R"(Oscilloscope waveform files (.wfm/.bin) straight into NumPy.

The values are those of the wfm2csv converter, taken from the same tables:
volts() in float32 is bit for bit the converter's .npy output; in float64,
and in to_pandas(), they are the exact doubles that its CSV rounds to six
significant digits, so they differ from pandas.read_csv of the CSV past that
sixth digit.

    import korvane
    with korvane.open("run1.wfm") as cap:
        v = cap.volts()          # (rows, channels) float32, NaN past a shorter channel
        t = cap.time()           # seconds, n / samplingFrequency
        raw = cap.codes("CH1")   # the file's own bytes, mapped, not copied

Channels are picked by position, counted from 0 as everywhere in Python
(wfm2csv -C counts from 1), negative from the end, or by name ("CH2",
"ch2": any letter case).

A file the converter would refuse raises korvane.WaveformError with the
converter's status code and reason; a file that cannot be opened raises
OSError (FileNotFoundError, PermissionError, ...); a result larger than the
machine's memory raises MemoryError before anything is allocated.)";

inline constexpr const char* kWaveformError = R"(A waveform file that cannot be read as a capture.

Attributes:
    status: the converter's status code (2 empty file, 3 no data section,
        4 header information error, 6 sample data past the end of the file,
        7 not a waveform file, 9 internal error), as wfm2csv reports it.
    reason: the English reason, as wfm2csv prints it.
    filename: the path given to korvane.open().

OSError, raised for a file that cannot be opened, carries status 1 and its
reason the same way.)";

inline constexpr const char* kCapture = R"(One waveform file, opened in place.

The header and channel records are read and checked when it opens; the file
itself is mapped into memory, so sample codes are read where they lie and
nothing is loaded until it is asked for. Use it as a context manager, or call
close(); arrays returned by codes() stay valid after that. Make captures with
korvane.open(path): one made otherwise (Capture.__new__) raises ValueError
on every use.)";

inline constexpr const char* kOpen = R"(open(path) -> Capture

Opens a waveform file and checks its header and channel records as the
converter does. path is a str, bytes or os.PathLike; one with a NUL
character in it raises ValueError, as open() does.

Raises OSError when the file cannot be opened, and korvane.WaveformError when
it is not a capture the converter could convert (the error's status and
reason say why).)";

inline constexpr const char* kInit = R"(Capture(path)

The same as korvane.open(path).)";

inline constexpr const char* kEnter = R"(__enter__() -> Capture

The capture itself, for a with statement.)";

inline constexpr const char* kExit = R"(__exit__(*exc) -> False

Closes the capture; exceptions go on.)";

inline constexpr const char* kHeader =
    R"(The capture's description as a dict: the same fields and words as
`wfm2csv --info --json` (deviceName, samplingFrequency, triggerModeWord, ...,
and "channels", one dict per channel record). A new dict on each access.)";

inline constexpr const char* kChannels =
    R"(The channel names ("CH1", ...), in file order: the CSV's column headings.)";

inline constexpr const char* kPath = R"(The path the capture was opened with.)";

inline constexpr const char* kClosed = R"(True after close().)";

inline constexpr const char* kLen = R"(len(capture) -> int

The row count: the longest channel's sample count.)";

inline constexpr const char* kVolts = R"(volts(ch=None, dtype=numpy.float32) -> numpy.ndarray

The samples in volts. With one channel ch, a 1-D array of that channel's
samples. ch is its position, counted from 0 as everywhere in Python (where
wfm2csv -C counts from 1: -C 1 is position 0), negative from the end, as an
int or anything with __index__ (numpy.int64, a 0-d integer array), or its
name in any letter case ("CH2", "ch2"). With a list of channels (any
iterable of positions and names: a list, a range, a NumPy integer array), a
2-D array of shape (len(capture), len(ch)) of those columns in that order;
without ch, the same of every channel. NaN where a channel is shorter than
the longest. bytes are neither a name nor a list (TypeError); a position
past the end raises IndexError, an unknown name KeyError.

dtype is numpy.float32 (the converter's .npy values, bit for bit) or
numpy.float64 (the exact doubles, of which the CSV prints six significant
digits). A result larger than the machine's physical memory raises
MemoryError, naming its size, before anything is allocated. A new array each
call, computed without holding the interpreter lock.)";

inline constexpr const char* kCodes = R"(codes(ch) -> numpy.ndarray

The channel's raw sample codes (uint8, 0 to 255) as a read-only view of the
mapped file: no copy, and pages are read only when touched, so a channel of
gigabytes costs no memory of its own. The view keeps the map alive, after
close() too. ch is one channel, a position from 0 (wfm2csv -C counts from 1)
or a name in any letter case, as in volts().

When the file no longer holds the channel's codes (it was cut short since
it was opened), codes() raises korvane.WaveformError with status 6. A file
cut short while a view exists is the risk of any memory map, numpy.memmap's
too: touching the view's pages past the new end kills the process (SIGBUS),
so do not let another program shorten a file whose codes are in use.)";

inline constexpr const char* kTime = R"(time() -> numpy.ndarray

The time of each row in seconds, float64: t = n / samplingFrequency for
n = 0 .. len(capture) - 1.)";

inline constexpr const char* kMeasure =
    R"(measure(channels=None, start=None, stop=None) -> dict

What wfm2csv --measure --json gives for the capture: {name: {"channel",
"samples", "min", "max", "vpp", "mean", "rms", "frequency", "period"}} for
each channel (all without channels; one or a list of them picked as in
volts()), in volts, hertz and seconds, None for none. The quantities are
over the exact values of volts(dtype=numpy.float64), from a count of each
code; the frequency counts the rising crossings of the middle level
(min + max) / 2 after the signal went to a tenth of vpp below it, their
times interpolated linearly between the sample times of time(); fewer than
two crossings, or vpp 0, give None. start and stop choose the rows as
wfm2csv's --from and --to: a row number (int), seconds from the first
sample (float), or their text ("2.5us", "1000r"); stop is not measured
itself and past the end is the end. A window outside the capture raises
ValueError; a file cut short since it was opened raises WaveformError.)";

inline constexpr const char* kToPandas = R"(to_pandas(channels=None, time=False) -> pandas.DataFrame

The samples as a DataFrame indexed by "Num" (the row number, as in the CSV),
one float64 column of volts per channel named as in the CSV, NaN past a
shorter channel's end. The values are those of volts(dtype=numpy.float64):
the exact doubles, not the six significant digits that pandas.read_csv of
the CSV gives. channels picks some, as ch in volts() does (one, or a list of
positions from 0, where wfm2csv -C counts from 1, and names in any
letter case, in the order given); time=True adds a first
column "Time" in seconds. Raises MemoryError as volts() does. Needs pandas.)";

inline constexpr const char* kClose = R"(close() -> None

Releases the capture's map of the file. The header, channels and len()
stay; volts(), codes(), time() and to_pandas() then raise ValueError. Arrays
from codes() keep their own hold on the map and stay valid.)";

inline constexpr const char* kToXarray = R"(to_xarray(channels=None) -> xarray.Dataset

The samples as a labelled xarray Dataset: one float32 variable of volts per
channel, named as in the CSV (the values of volts(), bit for bit, NaN past a
shorter channel's end), with attrs units="V", scale, offset, coupling and
probe; a "time" coordinate in seconds (those of time()); and the capture's
settings (the fields of header) and its source file name as the Dataset's
attrs. channels picks some, as in to_pandas(): positions from 0 (wfm2csv -C
counts from 1) or names in any letter case. From there, ds.to_netcdf() and
ds.to_zarr() write HDF5/netCDF and Zarr. xarray.open_dataset(path,
engine="korvane") gives the same Dataset without reading the samples until
they are used. Needs xarray.)";

inline constexpr const char* kConvert =
    R"(convert(source, output, format=None, replace=False) -> dict

Converts one waveform file with the converter's own job, as wfm2csv
-o output source does (the same bytes), without holding the interpreter
lock. Without format, the output's extension names it (".npy" writes npy;
CSV when no format has the extension), as with wfm2csv -o. Never raises for
the file: the outcome is a dict with "status" (0, or wfm2csv's status code),
"converted", "reason" (None, or wfm2csv's English reason), "path" (output),
"rows" and "bytes" written (0 for a file that failed, as in wfm2csv's
report). Nothing unfinished or cut short is left at output, and an existing
file there is replaced only with replace=True. An unknown format, or one that
does not match the output's extension, raises ValueError with wfm2csv's usage
sentence. Ctrl-C (KeyboardInterrupt, or what a signal handler raises) stops
the conversion, even while it waits for a FIFO's reader, removes its
unfinished output and is raised once the job has ended.)";

}  // namespace docs
