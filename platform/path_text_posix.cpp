#include "platform/path_text.h"

namespace platform {

CString ToPath(const std::string& utf8) {
    return CString(utf8);
}

std::string ToUtf8(const CString& path) {
    return path.str();
}

}  // namespace platform
