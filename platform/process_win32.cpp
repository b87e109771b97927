#include <windows.h>

#include <atomic>

#include "platform/process.h"

namespace platform {

namespace {

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_cleanupDone{false};
std::atomic<int> g_exitCode{1};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool ctrlC = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // A second Ctrl-C ends the process at once, should a job hang in a read.
    if (g_stopRequested.exchange(true) && ctrlC) ExitProcess(static_cast<UINT>(g_exitCode.load()));
    if (ctrlC) return TRUE;
    // Close, logoff, shutdown: the process ends when this returns, so give the
    // main thread a few seconds to stop its jobs and remove their outputs.
    for (int i = 0; i < 250 && !g_cleanupDone.load(); ++i) Sleep(20);
    return TRUE;
}

}  // namespace

// Windows hands a process without standard streams null handles, which no
// file can take the place of, and has no signals for broken pipes or file
// size limits: failed writes already come back as errors.
void PrepareProcess() {}

void InstallStopHandlers(int exitCode) {
    g_exitCode.store(exitCode);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() {
    return g_stopRequested.load();
}

void StopCleanupDone() {
    g_cleanupDone.store(true);
}

}  // namespace platform
