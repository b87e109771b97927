#include <windows.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/scoped_handle_win32.h"

namespace platform {
namespace {

struct ReadGate {
    explicit ReadGate(const std::wstring& name)
        : gate(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str())),
          held(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".held").c_str())) {}
    ScopedHandle gate;  // set while reads may go ahead
    ScopedHandle held;  // set by a read that finds the gate shut
};

const ReadGate* g_gate = nullptr;

bool WaitAtGate() {
    if (::WaitForSingleObject(g_gate->gate.get(), 0) == WAIT_OBJECT_0) return true;
    ::SetEvent(g_gate->held.get());
    ::WaitForSingleObject(g_gate->gate.get(), INFINITE);
    return true;
}

}  // namespace

void InstallReadGateFromEnvironment() {
    wchar_t name[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"KORVANE_TEST_READ_GATE", name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || g_gate != nullptr) return;
    static const ReadGate gate{std::wstring(name, n)};
    if (!gate.gate.valid() || !gate.held.valid()) return;
    g_gate = &gate;
    g_readFaultHook = &WaitAtGate;
}

}  // namespace platform
