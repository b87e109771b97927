#include <windows.h>

#include <atomic>

#include "platform/process.h"
#include "platform/temporary_files.h"

namespace platform {

namespace {

bool g_closedAtStart[3] = {};  // output, error, input; set before any thread starts
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_cleanupDone{false};
std::atomic<int> g_exitCode{1};

bool HasNoHandle(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

// The console delivers each event once, so every second one is a second
// request.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool ctrlC = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // A second Ctrl-C ends the process at once, should a job hang in a read;
    // the temporary files of its outputs go with it.
    if (g_stopRequested.exchange(true) && ctrlC) {
        RemoveListedTemporaries();
        ExitProcess(static_cast<UINT>(g_exitCode.load()));
    }
    if (ctrlC) return TRUE;
    // Close, logoff, shutdown: the process ends when this returns, so give the
    // main thread a few seconds to stop its jobs and remove their outputs.
    for (int i = 0; i < 250 && !g_cleanupDone.load(); ++i) Sleep(20);
    if (!g_cleanupDone.load()) RemoveListedTemporaries();
    return TRUE;
}

}  // namespace

// Windows hands a process without standard streams null handles, which no
// file can take the place of, and has no signals for broken pipes or file
// size limits: failed writes already come back as errors. Which streams are
// missing is noted.
void PrepareProcess() {
    g_closedAtStart[0] = HasNoHandle(STD_OUTPUT_HANDLE);
    g_closedAtStart[1] = HasNoHandle(STD_ERROR_HANDLE);
    g_closedAtStart[2] = HasNoHandle(STD_INPUT_HANDLE);
}

bool StandardStreamWasClosed(Stream s) {
    return g_closedAtStart[s == Stream::Out ? 0 : 1];
}

bool StandardInputWasClosed() {
    return g_closedAtStart[2];
}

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
