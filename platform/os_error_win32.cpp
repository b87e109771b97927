#include <windows.h>

#include "platform/os_error.h"
#include "platform/path_text.h"

namespace platform {

OsError OsError::Last() {
    return OsError(GetLastError());
}

bool OsError::IsAlreadyExists() const {
    return m_code == ERROR_FILE_EXISTS || m_code == ERROR_ALREADY_EXISTS;
}

bool OsError::IsBrokenPipe() const {
    // ERROR_NO_DATA for an anonymous pipe whose reader closed it, the others
    // for a named pipe (and from Wine).
    return m_code == ERROR_NO_DATA || m_code == ERROR_BROKEN_PIPE ||
           m_code == ERROR_PIPE_NOT_CONNECTED;
}

std::string OsError::Text() const {
    if (m_code == 0) return {};
    wchar_t buf[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(m_code), 0, buf,
                                   static_cast<DWORD>(std::size(buf)), nullptr);
    std::wstring text(buf, n);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(m_code);
    return ToUtf8(CString(text));
}

}  // namespace platform
