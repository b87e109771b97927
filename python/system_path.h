// A Python path (str, bytes, os.PathLike) as the system's path.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/cstring.h"

// A NUL inside the path would end the name early and open another file, so
// it is refused (ValueError) as Python's own open() refuses it.
CString ToSystemPath(const pybind11::object& path);
