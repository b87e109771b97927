// Paths as UTF-8 text (command lines, messages, tests) and as the system's
// path type (CString: UTF-16 on Windows, the bytes themselves elsewhere).
#pragma once

#include <string>

#include "platform/cstring.h"

namespace platform {

CString ToPath(const std::string& utf8);
std::string ToUtf8(const CString& path);

}  // namespace platform
