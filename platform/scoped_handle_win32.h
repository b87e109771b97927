// Win32 only: owns a handle opened for a short look at a file (its identity,
// its kind) and closes it when it goes. Move-less and copy-less on purpose:
// it lives in one scope.
#pragma once

#include <windows.h>

namespace platform {

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE h) : m_h(h) {}
    ~ScopedHandle() {
        if (valid()) CloseHandle(m_h);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }

  private:
    HANDLE m_h;
};

}  // namespace platform
