#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/process.h"

namespace platform {

namespace {

std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_exitCode{1};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the code is read in a signal handler");

void OnSignal(int) {
    // A second signal ends the process at once, should a job hang in a read
    // or a write (a FIFO or a network share that never answers).
    if (g_stopRequested.exchange(true)) _exit(g_exitCode.load());
}

}  // namespace

void PrepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) ::close(null);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void InstallStopHandlers(int exitCode) {
    g_exitCode.store(exitCode);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool StopRequested() {
    return g_stopRequested.load();
}

void StopCleanupDone() {}

}  // namespace platform
