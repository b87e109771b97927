// Paths as UTF-8 text (command lines, messages, tests) and as the system's
// path type (CString: UTF-16 on Windows, the bytes themselves elsewhere).
#pragma once

#include <string>

#include "platform/cstring.h"

namespace platform {

CString ToPath(const std::string& utf8);
std::string ToUtf8(const CString& path);

// The path made full and normal, as the system resolves it: on Windows by
// GetFullPathNameW (a drive-relative or rooted path from the current
// folders, `/` turned into `\`, a UNC path kept as one, which the C++
// library's own path handling takes for a rooted path on the current drive);
// elsewhere from the current folder, `.` and `..` resolved by their text.
// The path as given when it cannot be made full.
CString FullPath(const CString& path);
// The same for a UTF-8 path.
std::string FullPath(const std::string& path);

}  // namespace platform
