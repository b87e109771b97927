#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/process.h"
#include "platform/temporary_files.h"

namespace platform {

namespace {

// A signal that comes again this soon is the same request delivered twice.
constexpr std::int64_t kRepeatNs = 1'000'000'000;
constexpr std::int64_t kNotYet = -1;

bool g_closedAtStart[3] = {};  // set before any thread starts, read only after
std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_exitCode{1};
std::atomic<int> g_firstSignal{0};
std::atomic<std::int64_t> g_firstSignalAt{kNotYet};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the code is read in a signal handler");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the time is kept by a handler");

std::int64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Gives the interrupted call its errno back when the handler returns.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

void OnSignal(int sig) {
    const KeepErrno keep;
    const std::int64_t now = MonotonicNs();
    int first = 0;
    if (g_firstSignal.compare_exchange_strong(first, sig)) {
        g_firstSignalAt.store(now);
        g_stopRequested.store(true);
        return;
    }
    // Closing a terminal sends SIGHUP from the kernel and again from the
    // shell, and `timeout` signals the process and then its group: one
    // request each. A time not yet kept is that of the same delivery, being
    // handled on another thread.
    if (sig == first) {
        const std::int64_t at = g_firstSignalAt.load();
        if (at == kNotYet || now - at < kRepeatNs) return;
    }
    // A second request ends the process at once, should a job hang in a read
    // or a write (a FIFO or a network share that never answers); the
    // temporary files of its outputs go with it.
    RemoveListedTemporaries();
    _exit(g_exitCode.load());
}

// Signals whose default ends the process, and that come from outside: the
// temporary files are removed, then the signal ends the process as usual.
void OnOtherSignal(int sig) {
    RemoveListedTemporaries();
    ::raise(sig);  // the handler was reset to the default on entry
}

}  // namespace

void PrepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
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

bool StandardStreamWasClosed(Stream s) {
    return g_closedAtStart[s == Stream::Out ? STDOUT_FILENO : STDERR_FILENO];
}

bool StandardInputWasClosed() {
    return g_closedAtStart[STDIN_FILENO];
}

void InstallStopHandlers(int exitCode) {
    g_exitCode.store(exitCode);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    struct sigaction other {};
    other.sa_handler = OnOtherSignal;
    other.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&other.sa_mask);
    for (const int sig : {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) {
        // One that was ignored when the process started stays ignored.
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(sig, &other, nullptr);
    }
}

bool StopRequested() {
    return g_stopRequested.load();
}

void StopCleanupDone() {}

}  // namespace platform
