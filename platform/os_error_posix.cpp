#include <string.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

namespace {

// strerror_r comes in two shapes; both are taken.
[[maybe_unused]] const char* Message(int result, const char* buf) {
    return result == 0 ? buf : "unknown error";
}
[[maybe_unused]] const char* Message(const char* result, const char*) {
    return result;
}

}  // namespace

OsError OsError::Last() {
    return OsError(static_cast<unsigned long>(errno));
}

bool OsError::IsAlreadyExists() const {
    return m_code == EEXIST;
}

bool OsError::IsBrokenPipe() const {
    return m_code == EPIPE;
}

std::string OsError::Text() const {
    if (m_code == 0) return {};
    char buf[256] = {};
    return Message(strerror_r(static_cast<int>(m_code), buf, sizeof buf), buf);
}

}  // namespace platform
