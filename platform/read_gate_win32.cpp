#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/fault_injection.h"
#include "platform/scoped_handle_win32.h"

namespace platform {
namespace {

struct ReadGate {
    ReadGate(const std::wstring& name, std::int64_t firstPasses)
        : gate(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str())),
          held(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".held").c_str())),
          passes(firstPasses) {}
    ScopedHandle gate;  // set while reads may go ahead
    ScopedHandle held;  // set by a read that finds the gate shut
    // Reads still to go ahead without looking at the gate. Counted down past
    // zero by every later read: a 64-bit count never comes back to positive.
    std::atomic<std::int64_t> passes;
};

ReadGate* g_gate = nullptr;

bool WaitAtGate() {
    if (g_gate->passes.fetch_sub(1, std::memory_order_relaxed) > 0) return true;
    if (::WaitForSingleObject(g_gate->gate.get(), 0) == WAIT_OBJECT_0) return true;
    ::SetEvent(g_gate->held.get());
    ::WaitForSingleObject(g_gate->gate.get(), INFINITE);
    return true;
}

// The count in KORVANE_TEST_READ_GATE_PASS: 0 when it is unset or not a
// plain decimal number.
std::int64_t PassesFromEnvironment() {
    wchar_t text[32] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"KORVANE_TEST_READ_GATE_PASS", text, 32);
    if (n == 0 || n >= 32) return 0;
    std::int64_t passes = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9' || passes > (INT64_MAX - 9) / 10) return 0;
        passes = passes * 10 + (text[i] - L'0');
    }
    return passes;
}

}  // namespace

void InstallReadGateFromEnvironment() {
    wchar_t name[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"KORVANE_TEST_READ_GATE", name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || g_gate != nullptr) return;
    static ReadGate gate{std::wstring(name, n), PassesFromEnvironment()};
    if (!gate.gate.valid() || !gate.held.valid()) return;
    g_gate = &gate;
    g_readFaultHook = &WaitAtGate;
}

}  // namespace platform
