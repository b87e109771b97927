#include <process.h>
#include <windows.h>

#include "platform/thread.h"

namespace platform {

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept : m_h(other.m_h) {
    other.m_h = INVALID_HANDLE_VALUE;
}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_h = other.m_h;
        other.m_h = INVALID_HANDLE_VALUE;
    }
    return *this;
}

ThreadHandle ThreadHandle::Start(ThreadRoutine routine, void* arg, std::uint32_t* id) {
    ThreadHandle h;
    unsigned tid = 0;
    uintptr_t r = _beginthreadex(nullptr, 0, routine, arg, 0, &tid);
    if (id) *id = r ? tid : 0;
    if (r != 0) h.m_h = reinterpret_cast<void*>(r);
    return h;
}

bool ThreadHandle::IsValid() const {
    return m_h != INVALID_HANDLE_VALUE;
}

bool ThreadHandle::Wait(std::uint32_t ms) {
    if (!IsValid()) return true;
    return WaitForSingleObject(m_h, ms) != WAIT_TIMEOUT;
}

void ThreadHandle::Close() {
    if (IsValid()) CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
}

}  // namespace platform
