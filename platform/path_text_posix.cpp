#include "platform/path_text.h"

#include <filesystem>
#include <system_error>

namespace platform {

CString ToPath(const std::string& utf8) {
    return CString(utf8);
}

std::string ToUtf8(const CString& path) {
    return path.str();
}

CString FullPath(const CString& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path.str(), ec);
    return ec ? path : CString(full.lexically_normal().native());
}

std::string FullPath(const std::string& path) {
    return ToUtf8(FullPath(ToPath(path)));
}

}  // namespace platform
