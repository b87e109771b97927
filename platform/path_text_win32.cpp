#include <windows.h>

#include "platform/path_text.h"

#include <string>

namespace platform {

CString ToPath(const std::string& utf8) {
    if (utf8.empty()) return CString();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return CString(std::move(wide));
}

std::string ToUtf8(const CString& path) {
    const std::wstring& wide = path.str();
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

CString FullPath(const CString& path) {
    if (path.IsEmpty()) return path;
    std::wstring full(MAX_PATH, L'\0');
    DWORD n =
        GetFullPathNameW(path.GetString(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {  // the size it needs, its end included
        full.resize(n);
        n = GetFullPathNameW(path.GetString(), static_cast<DWORD>(full.size()), full.data(),
                             nullptr);
    }
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return CString(std::move(full));
}

std::string FullPath(const std::string& path) {
    return ToUtf8(FullPath(ToPath(path)));
}

}  // namespace platform
