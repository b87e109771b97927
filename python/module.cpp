// The korvane Python module: waveform files opened in place, their volts as
// NumPy arrays through the converter's own value tables, the raw codes as
// read-only views of the mapped file, and failures as exceptions that carry
// the outcome table's code and reason.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conv/float_text.h"
#include "conv/job/outcome.h"
#include "conv/measure/capture_measures.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/float_volts.h"
#include "platform/memory.h"
#include "python/capture.h"
#include "python/convert.h"
#include "python/docs.h"
#include "python/system_path.h"
#include "python/volts.h"

namespace py = pybind11;

namespace {

// korvane.WaveformError; made once when the module loads, never released.
PyObject* g_waveformError = nullptr;

[[noreturn]] void RaiseWithStatus(py::object error, ConvStatus status, const py::object& path) {
    error.attr("status") = static_cast<unsigned>(status);
    error.attr("reason") = OutcomeFor(status).reason;
    error.attr("filename") = path;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// The opener's reason, as the OSError subclass Python code expects
// (FileNotFoundError, PermissionError, IsADirectoryError, ...). A path that
// opens but is no file (a FIFO, a device) has no reason of the system's: ENODEV.
[[noreturn]] void RaiseCannotOpen(const platform::OsError& why, const py::object& path) {
    const py::object osError = py::reinterpret_borrow<py::object>(PyExc_OSError);
#ifdef _WIN32
    if (why.IsSet())
        RaiseWithStatus(osError(0, why.Text(), path, why.Code()), kConvOpenFailed, path);
#endif
    const int code = why.IsSet() ? static_cast<int>(why.Code()) : ENODEV;
    const py::object strerror = py::module_::import("os").attr("strerror")(code);
    // OSError(errno, ...) gives the subclass of the errno.
    RaiseWithStatus(osError(code, strerror, path), kConvOpenFailed, path);
}

[[noreturn]] void RaiseStatus(ConvStatus status, const py::object& path) {
    // Composed in Python: a path need not be valid UTF-8.
    const py::object name = py::module_::import("os").attr("fsdecode")(path);
    JobResult result;
    result.status = status;
    const py::str message =
        py::str("{}: {} (status {})")
            .format(name, OutcomeSentence(result, OutputNaming{}), static_cast<unsigned>(status));
    RaiseWithStatus(py::reinterpret_borrow<py::object>(g_waveformError)(message), status, path);
}

// 74.5 GiB: a size as people read it.
std::string SizeText(double bytes) {
    static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024.0;
        ++unit;
    }
    return FixedText(bytes, unit == 0 ? 0 : 1) + " " + kUnits[unit];
}

// Refuses an array that this machine could never hold, before it is made:
// past physical memory the system would page without end or end the
// interpreter outright. `what` names the call for the message.
void RequireRoom(const char* what, std::size_t rows, std::size_t width, std::size_t itemSize) {
    const std::uint64_t memory = platform::PhysicalMemory();
    if (memory == 0) return;  // the system does not say: the allocation decides
    const double bytes =
        static_cast<double>(rows) * static_cast<double>(width) * static_cast<double>(itemSize);
    const std::uint64_t limit = std::min<std::uint64_t>(
        memory, static_cast<std::uint64_t>(std::numeric_limits<py::ssize_t>::max()));
    // Exact for what fits in the limit; the double only for the message.
    const bool fits = width == 0 || rows == 0 || (rows <= limit / width / itemSize);
    if (fits) return;
    const std::string message = std::string(what) + "() would need " + SizeText(bytes) + " (" +
                                std::to_string(rows) + " rows x " + std::to_string(width) +
                                " columns x " + std::to_string(itemSize) +
                                " bytes), more than the " + SizeText(static_cast<double>(memory)) +
                                " of memory this machine has";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// Keeps the file's map alive as the base object of the arrays over it. It
// offers no buffer, so NumPy refuses to make those arrays writeable.
struct FileMapOwner {
    SharedMap map;
};

// What a channel argument picks: the records in the order given, and whether
// it named one channel (a 1-D array of its own length) or a list of them.
struct Picked {
    std::vector<std::size_t> columns;
    bool one = false;
};

class PyCapture {
  public:
    explicit PyCapture(py::object path) : m_path(py::module_::import("os").attr("fspath")(path)) {
        const CString systemPath = ToSystemPath(m_path);
        ConvStatus status;
        {
            py::gil_scoped_release unlocked;
            status = m_capture.Open(systemPath);
        }
        if (status == kConvOpenFailed) RaiseCannotOpen(m_capture.OpenError(), m_path);
        if (status != kConvOk) RaiseStatus(status, m_path);
    }

    py::object Header() const {
        return py::module_::import("json").attr("loads")(m_capture.Description());
    }

    py::list Channels() const {
        py::list names;
        for (const WfmChannel& c : m_capture.Channels()) names.append(ChannelName(c));
        return names;
    }

    std::size_t Rows() const { return m_capture.Rows(); }

    py::array Volts(const py::object& ch, const py::object& dtype) const {
        const py::dtype type = py::dtype::from_args(dtype);
        const bool single = type.equal(py::dtype::of<float>());
        if (!single && !type.equal(py::dtype::of<double>()))
            throw py::type_error("dtype must be numpy.float32 or numpy.float64, not " +
                                 py::repr(type).cast<std::string>());
        RequireOpen("volts");
        const Picked picked = Pick(ch, "volts");
        const std::size_t rows =
            picked.one ? m_capture.Channels()[picked.columns[0]].dataLength : m_capture.Rows();
        if (single) return Fill<float>(picked.columns, rows, !picked.one, "volts");
        return Fill<double>(picked.columns, rows, !picked.one, "volts");
    }

    py::array Codes(const py::object& ch) const {
        RequireOpen("codes");
        const std::optional<std::span<const std::uint8_t>> codes =
            m_capture.Codes(Column(ch, "codes"));
        // Its pages past the file's end would fault when touched.
        if (!codes) RaiseStatus(kConvReadShort, m_path);
        const py::object owner = py::cast(FileMapOwner{m_capture.Map()});
        // An empty channel still needs a valid address: the map's start.
        const std::uint8_t* at = codes->empty() ? m_capture.Map()->data() : codes->data();
        py::array_t<std::uint8_t> view({static_cast<py::ssize_t>(codes->size())}, {py::ssize_t{1}},
                                       at, owner);
        view.attr("setflags")(py::arg("write") = false);
        return view;
    }

    py::array Time() const {
        RequireOpen("time");
        const std::size_t rows = m_capture.Rows();
        RequireRoom("time", rows, 1, sizeof(double));
        py::array_t<double> t(static_cast<py::ssize_t>(rows));
        double* out = t.mutable_data();
        const double f = m_capture.Header().samplingFrequency;
        {
            py::gil_scoped_release unlocked;
            FillTimes(f, rows, out);
        }
        return t;
    }

    py::object ToPandas(const py::object& channels, bool time) const {
        RequireOpen("to_pandas");
        const py::module_ pd = py::module_::import("pandas");
        const Picked picked = Pick(channels, "to_pandas");
        py::list names;
        for (std::size_t j : picked.columns) names.append(ChannelName(m_capture.Channels()[j]));
        const py::array values = Fill<double>(picked.columns, m_capture.Rows(), true, "to_pandas");
        const py::object index = pd.attr("RangeIndex")(m_capture.Rows(), py::arg("name") = "Num");
        py::object frame = pd.attr("DataFrame")(
            values, py::arg("index") = index, py::arg("columns") = names, py::arg("copy") = false);
        if (time) frame.attr("insert")(0, "Time", Time());
        return frame;
    }

    py::object ToXarray(const py::object& self, const py::object& channels) const {
        RequireOpen("to_xarray");
        return py::module_::import("korvane._xarray").attr("capture_to_dataset")(self, channels);
    }

    // The 256 volts of channel `ch`'s codes, as volts() gives them: what the
    // lazy xarray arrays map the mapped codes through.
    py::array CodeVoltsOf(const py::object& ch, const py::object& dtype) const {
        const WfmChannel& channel = m_capture.Channels()[Column(ch, "_code_volts")];
        const py::dtype type = py::dtype::from_args(dtype);
        if (type.equal(py::dtype::of<float>())) {
            const FloatVolts<float> table = FloatVoltsOf<float>(channel);
            return py::array_t<float>(static_cast<py::ssize_t>(table.size()), table.data());
        }
        const FloatVolts<double> table = FloatVoltsOf<double>(channel);
        return py::array_t<double>(static_cast<py::ssize_t>(table.size()), table.data());
    }

    // {name: {"channel", "samples", "min", ..., "period"}} over rows
    // [start, stop) of the picked channels, as wfm2csv --measure --json
    // gives them, None for none.
    py::dict Measure(const py::object& channels, const py::object& start,
                     const py::object& stop) const {
        RequireOpen("measure");
        const Picked picked = Pick(channels, "measure");
        RowChoice choice;
        choice.from = Bound(start, "start");
        choice.to = Bound(stop, "stop");
        std::uint32_t first = 0, end = 0;
        const ConvStatus window = MeasureWindow(choice, m_capture.Rows(),
                                                m_capture.Header().samplingFrequency, first, end);
        if (window == kConvNoSampleTime)
            throw py::value_error(
                "measure(): the capture's sampling frequency gives no times; give start and "
                "stop as row numbers (int)");
        if (window != kConvOk)
            throw py::value_error("measure(): " + DescribeRowChoice(choice) +
                                  ": the window lies outside the capture (" +
                                  std::to_string(m_capture.Rows()) + " rows)");
        const SharedFile file = m_capture.File();
        std::vector<NamedMeasures> measured;
        ConvStatus status;
        {
            py::gil_scoped_release unlocked;
            status = MeasureCapture(*file, m_capture.Header(), m_capture.Channels(), picked.columns,
                                    first, end, measured);
        }
        if (status != kConvOk) RaiseStatus(status, m_path);
        const auto number = [](const std::optional<double>& v) -> py::object {
            return v ? py::object(py::float_(*v)) : py::object(py::none());
        };
        py::dict out;
        for (const NamedMeasures& n : measured) {
            const ChannelMeasures& m = n.measures;
            py::dict c;
            c["channel"] = n.channel;
            c["samples"] = m.samples;
            for (const MeasuredQuantity& q : kMeasuredQuantities) c[q.name] = number(m.*q.value);
            out[py::str(n.channel)] = c;
        }
        return out;
    }

    void Close() { m_capture.Close(); }
    bool Closed() const { return !m_capture.IsOpen(); }
    const py::object& Path() const { return m_path; }

    std::string Repr() const {
        return "<korvane.Capture " + py::repr(m_path).cast<std::string>() + ", " +
               std::to_string(m_capture.Channels().size()) + " channels, " +
               std::to_string(m_capture.Rows()) + " rows" + (Closed() ? ", closed>" : ">");
    }

  private:
    void RequireOpen(const char* what) const {
        if (!m_capture.IsOpen())
            throw py::value_error(std::string(what) + "() on a closed capture");
    }

    // None (every channel), one channel, or an iterable of channels (a list,
    // a tuple, a NumPy integer array, ...). bytes are neither a name nor a
    // list: iterated, they would be read as positions.
    Picked Pick(const py::object& ch, const char* what) const {
        Picked picked;
        if (ch.is_none()) {
            for (std::size_t j = 0; j < m_capture.Channels().size(); ++j)
                picked.columns.push_back(j);
            return picked;
        }
        RefuseBytes(ch);
        if (const std::optional<std::size_t> j = OneColumn(ch)) {
            picked.columns.push_back(*j);
            picked.one = true;
            return picked;
        }
        if (!py::isinstance<py::iterable>(ch))
            throw py::type_error(std::string(what) + "(): a channel is " + kChannelKinds +
                                 ", or a list of those; not " + TypeName(ch));
        for (const py::handle item : ch) {
            const py::object c = py::reinterpret_borrow<py::object>(item);
            RefuseBytes(c);
            const std::optional<std::size_t> j = OneColumn(c);
            if (!j)
                throw py::type_error(std::string(what) + "(): a channel in a list is " +
                                     kChannelKinds + "; not " + TypeName(c));
            picked.columns.push_back(*j);
        }
        return picked;
    }

    // One channel only.
    std::size_t Column(const py::object& ch, const char* what) const {
        RefuseBytes(ch);
        const std::optional<std::size_t> j = OneColumn(ch);
        if (!j)
            throw py::type_error(std::string(what) + "(): a channel is " + kChannelKinds +
                                 "; not " + TypeName(ch));
        return *j;
    }

    // One end of measure()'s window: None, a row number (int), seconds
    // (float), or --from's text ("2.5us", "1000r").
    static RowBound Bound(const py::object& value, const char* what) {
        const std::string name = std::string("measure(): ") + what;
        if (value.is_none()) return {};
        if (py::isinstance<py::str>(value)) {
            const std::string text = value.cast<std::string>();
            if (const std::optional<RowBound> b = ParseRowBound(text)) return *b;
            throw py::value_error(name + " \"" + text +
                                  "\" is no time (2.5us, 10ms) or row number (1000r)");
        }
        if (py::isinstance<py::bool_>(value))
            throw py::type_error(name + " is a row number (int), seconds (float) or a str");
        if (PyIndex_Check(value.ptr())) {
            const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
            if (!index) throw py::error_already_set();
            if (PyObject_RichCompareBool(index.ptr(), py::int_(0).ptr(), Py_LT) == 1)
                throw py::value_error(name + " is a row number from 0, not " +
                                      py::repr(index).cast<std::string>());
            RowBound b;
            b.unit = RowBound::kRow;
            // Clamped: a row past 2^64 is as far past the end as 2^64 - 1.
            const unsigned long long row = PyLong_AsUnsignedLongLong(index.ptr());
            if (PyErr_Occurred()) {
                PyErr_Clear();
                b.row = std::numeric_limits<std::uint64_t>::max();
            } else {
                b.row = row;
            }
            return b;
        }
        if (py::isinstance<py::float_>(value)) {
            const double seconds = value.cast<double>();
            if (!std::isfinite(seconds) || seconds < 0)
                throw py::value_error(name + " is seconds from the first sample, 0 or more; not " +
                                      py::repr(value).cast<std::string>());
            RowBound b;
            b.unit = RowBound::kSeconds;
            b.seconds = seconds;
            return b;
        }
        throw py::type_error(name + " is a row number (int), seconds (float) or a str, not " +
                             TypeName(value));
    }

    static constexpr const char* kChannelKinds = "its position from 0 (int) or its name (str)";

    static std::string TypeName(const py::handle value) {
        return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
    }

    static void RefuseBytes(const py::handle ch) {
        if (PyBytes_Check(ch.ptr()) || PyByteArray_Check(ch.ptr()))
            throw py::type_error("channel names are str (\"CH1\"), not bytes");
    }

    // The channel `ch` names: a position (an int or anything with __index__,
    // such as a NumPy integer; negative from the end) or a name in any letter
    // case. Nothing when `ch` is neither (a list, a float, a bool, an array
    // of more than one value).
    std::optional<std::size_t> OneColumn(const py::object& ch) const {
        const std::vector<WfmChannel>& channels = m_capture.Channels();
        if (py::isinstance<py::str>(ch)) {
            Py_ssize_t size = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(ch.ptr(), &size);
            // A str that UTF-8 cannot hold (lone surrogates) names nothing.
            const std::size_t j =
                utf8 ? FindChannel(std::string_view(utf8, static_cast<std::size_t>(size)), channels)
                     : channels.size();
            if (!utf8) PyErr_Clear();
            if (j == channels.size()) {
                std::string known;
                for (const WfmChannel& c : channels) {
                    if (!known.empty()) known += ", ";
                    known += ChannelName(c);
                }
                throw py::key_error("no channel named " + py::repr(ch).cast<std::string>() +
                                    "; the channels are " + known);
            }
            return j;
        }
        // True and numpy.True_ would pass as 1.
        if (py::isinstance<py::bool_>(ch) ||
            py::isinstance(ch, py::module_::import("numpy").attr("bool_")) ||
            !PyIndex_Check(ch.ptr()))
            return std::nullopt;
        const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(ch.ptr()));
        if (!index) {
            // An array of several values has __index__ but refuses it.
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            return std::nullopt;
        }
        // Clamped, not overflowed: 2**70 is as far out of range as 70.
        Py_ssize_t j = PyNumber_AsSsize_t(index.ptr(), nullptr);
        if (j == -1 && PyErr_Occurred()) throw py::error_already_set();
        const auto count = static_cast<Py_ssize_t>(channels.size());
        if (j < 0 && j >= -count) j += count;
        if (j < 0 || j >= count)
            throw py::index_error("channel " + py::repr(index).cast<std::string>() +
                                  " out of range: the capture has " + std::to_string(count) +
                                  " channels, 0 to " + std::to_string(count - 1) + " (or -" +
                                  std::to_string(count) + " to -1)");
        return static_cast<std::size_t>(j);
    }

    // A new array of `rows` x picked.size() volts (1-D for one column unless
    // `table`), filled without the interpreter's lock.
    template <typename T>
    py::array Fill(const std::vector<std::size_t>& picked, std::size_t rows, bool table,
                   const char* what) const {
        RequireOpen(what);
        const std::size_t width = picked.size();
        RequireRoom(what, rows, width, sizeof(T));
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
        if (table) shape.push_back(static_cast<py::ssize_t>(width));
        py::array_t<T> out(shape);
        // Copies the column records and holds the file, so a close() from
        // another thread while the lock is released changes nothing here.
        const SharedFile file = m_capture.File();
        std::vector<WfmChannel> columns;
        columns.reserve(width);
        for (std::size_t j : picked) columns.push_back(m_capture.Channels()[j]);
        T* data = out.mutable_data();
        bool whole;
        {
            py::gil_scoped_release unlocked;
            whole = FillVolts<T>(columns, *file, rows, data);
        }
        // The file shrank since it was opened: the job's status for it.
        if (!whole) RaiseStatus(kConvReadShort, m_path);
        return out;
    }

    py::object m_path;
    Capture m_capture;
};

// pybind11 hands a method the object's memory even when its __init__ never
// ran (korvane.Capture.__new__(korvane.Capture)): raw bytes, not a
// PyCapture. Every method and property takes its self through here.
PyCapture& Opened(py::handle self) {
    if (!py::isinstance<PyCapture>(self))
        throw py::type_error(
            "expected a korvane.Capture, not " +
            py::str(py::type::handle_of(self).attr("__name__")).cast<std::string>());
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    const py::detail::value_and_holder held =
        instance->get_value_and_holder(py::detail::get_type_info(typeid(PyCapture)));
    if (!held.holder_constructed())
        throw py::value_error(
            "this korvane.Capture was never opened: make one with korvane.open(path)");
    return *held.value_ptr<PyCapture>();
}

template <typename R, typename... A>
auto Checked(R (PyCapture::*method)(A...) const) {
    return [method](py::handle self, A... args) -> R { return (Opened(self).*method)(args...); };
}

template <typename R, typename... A>
auto Checked(R (PyCapture::*method)(A...)) {
    return [method](py::handle self, A... args) -> R { return (Opened(self).*method)(args...); };
}

}  // namespace

PYBIND11_MODULE(korvane, m) {
    // The docstrings carry their own signatures, in Python's words.
    py::options options;
    options.disable_function_signatures();
    m.doc() = docs::kModule;
    m.attr("__version__") = KORVANE_VERSION;

    g_waveformError = PyErr_NewExceptionWithDoc("korvane.WaveformError", docs::kWaveformError,
                                                PyExc_Exception, nullptr);
    if (!g_waveformError) throw py::error_already_set();
    m.attr("WaveformError") = py::handle(g_waveformError);

    py::class_<FileMapOwner>(m, "_FileMap", "Keeps a mapped waveform file alive.");

    py::class_<PyCapture>(m, "Capture", docs::kCapture)
        .def(py::init<py::object>(), py::arg("path"), docs::kInit)
        .def_property_readonly("header", Checked(&PyCapture::Header), docs::kHeader)
        .def_property_readonly("channels", Checked(&PyCapture::Channels), docs::kChannels)
        .def_property_readonly("path", Checked(&PyCapture::Path), docs::kPath)
        .def_property_readonly("closed", Checked(&PyCapture::Closed), docs::kClosed)
        .def("__len__", Checked(&PyCapture::Rows), docs::kLen)
        .def("volts", Checked(&PyCapture::Volts), py::arg("ch") = py::none(),
             py::arg("dtype") = py::module_::import("numpy").attr("float32"), docs::kVolts)
        .def("codes", Checked(&PyCapture::Codes), py::arg("ch"), docs::kCodes)
        .def("time", Checked(&PyCapture::Time), docs::kTime)
        .def("to_pandas", Checked(&PyCapture::ToPandas), py::arg("channels") = py::none(),
             py::arg("time") = false, docs::kToPandas)
        .def(
            "to_xarray",
            [](py::handle self, const py::object& channels) {
                return Opened(self).ToXarray(py::reinterpret_borrow<py::object>(self), channels);
            },
            py::arg("channels") = py::none(), docs::kToXarray)
        .def("_code_volts", Checked(&PyCapture::CodeVoltsOf), py::arg("ch"),
             py::arg("dtype") = py::module_::import("numpy").attr("float32"),
             "_code_volts(ch, dtype=numpy.float32): the volts of codes 0 to 255.")
        .def("measure", Checked(&PyCapture::Measure), py::arg("channels") = py::none(),
             py::arg("start") = py::none(), py::arg("stop") = py::none(), docs::kMeasure)
        .def("close", Checked(&PyCapture::Close), docs::kClose)
        .def(
            "__enter__",
            [](py::handle self) {
                Opened(self);
                return py::reinterpret_borrow<py::object>(self);
            },
            docs::kEnter)
        .def(
            "__exit__",
            [](py::handle self, const py::object&, const py::object&, const py::object&) {
                Opened(self).Close();
                return false;
            },
            docs::kExit)
        .def("__repr__", Checked(&PyCapture::Repr),
             "repr(capture): its path, channel and row counts.");

    DefineConvert(m);

    // The pure-Python parts (the xarray backend, korvane.dask) live in the
    // folder korvane/ beside this module: it is their package.
    // __file__ is set only after this function: the system says where this
    // module was loaded from.
    Dl_info loaded{};
    if (!dladdr(reinterpret_cast<void*>(&DefineConvert), &loaded) || !loaded.dli_fname)
        throw py::import_error("korvane: cannot tell where the module was loaded from");
    const py::object osPath = py::module_::import("os").attr("path");
    py::list parts;
    parts.append(osPath.attr("join")(osPath.attr("dirname")(py::str(loaded.dli_fname)), "korvane"));
    m.attr("__path__") = parts;

    m.def(
        "open", [](py::object path) { return PyCapture(std::move(path)); }, py::arg("path"),
        docs::kOpen);
}
