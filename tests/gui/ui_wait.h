// Waiting for what another process brings about: a condition polled, the
// dialog back at rest after a job, and a gate that holds the program's reads
// so that a job is sure to be running at the test's next step.
#pragma once

#include <windows.h>

#include <string>

#include "tests/gui/korvane_process.h"
#include "ui/resource.h"

namespace gui {

// Polls `cond` every 20 ms for up to `ms`; true once it holds.
template <class Cond>
bool WaitUntil(DWORD ms, Cond cond) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        if (cond()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(20);
    }
}

inline constexpr DWORD kJobTimeout = 120000;

// Waits for the end of the dialog's job: Convert is enabled again.
inline bool WaitForIdle(const KorvaneProcess& app) {
    return WaitUntil(kJobTimeout,
                     [&] { return ::IsWindowEnabled(app.Item(IDC_CONVERT)) != FALSE; });
}

// The read gate of the programs started while it lives (see
// platform/fault_injection.h): shut at first, so that a job started from the
// dialog waits inside its first read until the gate is opened. Opened again
// when it goes.
class ReadGate {
  public:
    ReadGate() {
        static LONG count = 0;
        const std::wstring name = L"korvane-test-read-gate-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::InterlockedIncrement(&count));
        m_gate = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        m_held = UniqueHandle(::CreateEventW(nullptr, FALSE, FALSE, (name + L".held").c_str()));
        ::SetEnvironmentVariableW(L"KORVANE_TEST_READ_GATE", name.c_str());
    }
    ~ReadGate() {
        Open();
        ::SetEnvironmentVariableW(L"KORVANE_TEST_READ_GATE", nullptr);
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    void Shut() { ::ResetEvent(m_gate.Get()); }
    void Open() { ::SetEvent(m_gate.Get()); }
    // True once a read has come to the shut gate (within `ms`).
    bool WaitUntilHeld(DWORD ms = 30000) {
        return ::WaitForSingleObject(m_held.Get(), ms) == WAIT_OBJECT_0;
    }

  private:
    UniqueHandle m_gate;
    UniqueHandle m_held;
};

}  // namespace gui
