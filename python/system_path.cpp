/*
 * Python's own os.fsdecode (wide text on Windows) or os.fsencode (bytes elsewhere) turns the
 * object into native text, which is checked for NUL before it becomes a CString.
 */
#include "python/system_path.h"

#include <string>
#include <utility>

namespace py = pybind11;

CString ToSystemPath(const py::object& path) {
    const py::module_ os = py::module_::import("os");
#ifdef _WIN32
    auto text = os.attr("fsdecode")(path).cast<std::wstring>();
    if (text.find(L'\0') != std::wstring::npos) throw py::value_error("embedded null byte");
#else
    auto text = os.attr("fsencode")(path).cast<std::string>();
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
#endif
    return CString(std::move(text));
}
