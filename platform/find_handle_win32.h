// Win32 only: owns a FindFirstFileW/FindFirstFileExW search and ends it with
// FindClose when it goes (a search handle is no handle for CloseHandle).
#pragma once

#include <windows.h>

namespace platform {

class FindHandle {
  public:
    explicit FindHandle(HANDLE h) : m_h(h) {}
    ~FindHandle() {
        if (valid()) FindClose(m_h);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_h;
};

}  // namespace platform
