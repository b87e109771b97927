// The korvane Python module: waveform files opened in place, their volts as
// NumPy arrays through the converter's own value tables, the raw codes as
// read-only views of the mapped file, and failures as exceptions that carry
// the outcome table's code and reason.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conv/outcome.h"
#include "python/capture.h"
#include "python/docs.h"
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

// The core says only that the file cannot be opened. Python's own stat names
// the cause with the errno, and so the OSError subclass, that Python code
// expects (FileNotFoundError, PermissionError, ...); a file that stat finds
// is a folder, a device or one this process may not read.
[[noreturn]] void RaiseCannotOpen(const py::object& path) {
    const py::module_ os = py::module_::import("os");
    const py::module_ stat = py::module_::import("stat");
    py::object info;
    try {
        info = os.attr("stat")(path);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        RaiseWithStatus(e.value(), kConvOpenFailed, path);
    }
    const py::object mode = info.attr("st_mode");
    int code = EACCES;
    if (stat.attr("S_ISDIR")(mode).cast<bool>()) {
        code = EISDIR;
    } else if (!stat.attr("S_ISREG")(mode).cast<bool>()) {
        code = ENODEV;
    }
    const py::object strerror = os.attr("strerror")(code);
    // OSError(errno, ...) gives the subclass of the errno.
    RaiseWithStatus(py::reinterpret_borrow<py::object>(PyExc_OSError)(code, strerror, path),
                    kConvOpenFailed, path);
}

[[noreturn]] void RaiseStatus(ConvStatus status, const py::object& path) {
    if (status == kConvOpenFailed) RaiseCannotOpen(path);
    // Composed in Python: a path need not be valid UTF-8.
    const py::object name = py::module_::import("os").attr("fsdecode")(path);
    const py::str message =
        py::str("{}: {} (status {})")
            .format(name, OutcomeFor(status).reason, static_cast<unsigned>(status));
    RaiseWithStatus(py::reinterpret_borrow<py::object>(g_waveformError)(message), status, path);
}

CString ToSystemPath(const py::object& path) {
    const py::module_ os = py::module_::import("os");
#ifdef _WIN32
    return CString(os.attr("fsdecode")(path).cast<std::wstring>());
#else
    return CString(os.attr("fsencode")(path).cast<std::string>());
#endif
}

// Keeps the file's map alive as the base object of the arrays over it. It
// offers no buffer, so NumPy refuses to make those arrays writeable.
struct FileMapOwner {
    SharedMap map;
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
        if (type.equal(py::dtype::of<float>())) return VoltsAs<float>(ch);
        if (type.equal(py::dtype::of<double>())) return VoltsAs<double>(ch);
        throw py::type_error("dtype must be numpy.float32 or numpy.float64, not " +
                             py::repr(type).cast<std::string>());
    }

    py::array Codes(const py::object& ch) const {
        const std::span<const std::uint8_t> codes = m_capture.Codes(Column(ch, "codes"));
        const py::object owner = py::cast(FileMapOwner{m_capture.Map()});
        // An empty channel still needs a valid address: the map's start.
        const std::uint8_t* at = codes.empty() ? m_capture.Map()->data() : codes.data();
        py::array_t<std::uint8_t> view({static_cast<py::ssize_t>(codes.size())}, {py::ssize_t{1}},
                                       at, owner);
        view.attr("setflags")(py::arg("write") = false);
        return view;
    }

    py::array Time() const {
        RequireOpen("time");
        py::array_t<double> t(static_cast<py::ssize_t>(m_capture.Rows()));
        double* out = t.mutable_data();
        const double f = m_capture.Header().samplingFrequency;
        {
            py::gil_scoped_release unlocked;
            FillTimes(f, m_capture.Rows(), out);
        }
        return t;
    }

    py::object ToPandas(const py::object& channels, bool time) const {
        RequireOpen("to_pandas");
        const py::module_ pd = py::module_::import("pandas");
        std::vector<std::size_t> picked;
        if (channels.is_none()) {
            for (std::size_t j = 0; j < m_capture.Channels().size(); ++j) picked.push_back(j);
        } else if (py::isinstance<py::str>(channels) || PyIndex_Check(channels.ptr())) {
            picked.push_back(Column(channels, "to_pandas"));  // one channel, not a list
        } else {
            for (const py::handle ch : channels)
                picked.push_back(Column(py::reinterpret_borrow<py::object>(ch), "to_pandas"));
        }
        py::list names;
        for (std::size_t j : picked) names.append(ChannelName(m_capture.Channels()[j]));
        const py::array values = Fill<double>(picked, m_capture.Rows(), true);
        const py::object index = pd.attr("RangeIndex")(m_capture.Rows(), py::arg("name") = "Num");
        py::object frame = pd.attr("DataFrame")(
            values, py::arg("index") = index, py::arg("columns") = names, py::arg("copy") = false);
        if (time) frame.attr("insert")(0, "Time", Time());
        return frame;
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

    // A channel by position (negative from the end) or by name ("CH2").
    std::size_t Column(const py::object& ch, const char* what) const {
        RequireOpen(what);
        const std::vector<WfmChannel>& channels = m_capture.Channels();
        if (py::isinstance<py::str>(ch)) {
            const std::string name = ch.cast<std::string>();
            for (std::size_t j = 0; j < channels.size(); ++j)
                if (ChannelName(channels[j]) == name) return j;
            throw py::key_error("no channel named " + py::repr(ch).cast<std::string>());
        }
        if (py::isinstance<py::bool_>(ch) || !PyIndex_Check(ch.ptr()))
            throw py::type_error("a channel is its position (int) or its name (str)");
        auto j = py::reinterpret_steal<py::object>(PyNumber_Index(ch.ptr())).cast<std::int64_t>();
        const auto count = static_cast<std::int64_t>(channels.size());
        if (j < 0) j += count;
        if (j < 0 || j >= count)
            throw py::index_error("channel " + py::repr(ch).cast<std::string>() +
                                  " out of range: the capture has " + std::to_string(count));
        return static_cast<std::size_t>(j);
    }

    template <typename T>
    py::array VoltsAs(const py::object& ch) const {
        if (ch.is_none()) {
            std::vector<std::size_t> all(m_capture.Channels().size());
            for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
            return Fill<T>(all, m_capture.Rows(), true);
        }
        const std::size_t j = Column(ch, "volts");
        return Fill<T>({j}, m_capture.Channels()[j].dataLength, false);
    }

    // A new array of `rows` x picked.size() volts (1-D for one column unless
    // `table`), filled without the interpreter's lock.
    template <typename T>
    py::array Fill(const std::vector<std::size_t>& picked, std::size_t rows, bool table) const {
        RequireOpen("volts");
        const std::size_t width = picked.size();
        if (width != 0 && rows > static_cast<std::size_t>(std::numeric_limits<py::ssize_t>::max()) /
                                     sizeof(T) / width)
            throw std::bad_alloc();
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
        .def_property_readonly("header", &PyCapture::Header, docs::kHeader)
        .def_property_readonly("channels", &PyCapture::Channels, docs::kChannels)
        .def_property_readonly("path", &PyCapture::Path, docs::kPath)
        .def_property_readonly("closed", &PyCapture::Closed, docs::kClosed)
        .def("__len__", &PyCapture::Rows, docs::kLen)
        .def("volts", &PyCapture::Volts, py::arg("ch") = py::none(),
             py::arg("dtype") = py::module_::import("numpy").attr("float32"), docs::kVolts)
        .def("codes", &PyCapture::Codes, py::arg("ch"), docs::kCodes)
        .def("time", &PyCapture::Time, docs::kTime)
        .def("to_pandas", &PyCapture::ToPandas, py::arg("channels") = py::none(),
             py::arg("time") = false, docs::kToPandas)
        .def("close", &PyCapture::Close, docs::kClose)
        .def(
            "__enter__", [](py::object self) { return self; }, docs::kEnter)
        .def(
            "__exit__",
            [](PyCapture& self, const py::object&, const py::object&, const py::object&) {
                self.Close();
                return false;
            },
            docs::kExit)
        .def("__repr__", &PyCapture::Repr, "repr(capture): its path, channel and row counts.");

    m.def(
        "open", [](py::object path) { return PyCapture(std::move(path)); }, py::arg("path"),
        docs::kOpen);
}
