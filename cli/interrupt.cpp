#include "cli/interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_cleanupDone{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
    // A second Ctrl-C ends the process at once, should a job hang in a read.
    if (g_interrupted.exchange(true) && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        ExitProcess(kExitInterrupted);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Close, logoff, shutdown: the process ends when this returns, so give the
    // main thread a few seconds to stop its jobs and remove their outputs.
    for (int i = 0; i < 250 && !g_cleanupDone.load(); ++i) Sleep(20);
    return TRUE;
}
#else
void OnSignal(int) {
    // A second signal ends the process at once, should a job hang in a read
    // (a FIFO or a network share that never answers).
    if (g_interrupted.exchange(true)) _exit(kExitInterrupted);
}
#endif

}  // namespace

void InstallInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader of the output (-o -) that goes away makes the next write
    // fail (status 8) instead of ending the process unannounced.
    signal(SIGPIPE, SIG_IGN);
#endif
}

bool InterruptRequested() {
    return g_interrupted.load();
}

void InterruptCleanupDone() {
    g_cleanupDone.store(true);
}

}  // namespace cli
