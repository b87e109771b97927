/*
 * Starts a child program, waits for it and folds the way it ended into one ProcessOutcome, with
 * one implementation for Windows and one for POSIX. Windows takes a single command line, so the
 * arguments are quoted and joined there, while POSIX hands them over as an array. If the start
 * fails, the outcome keeps its defaults: not started, exit code -1.
 */
#include "tests/cli/run_process.h"

#include "tests/support/wfm_fixture.h"

#ifdef _WIN32
#include <windows.h>

#include <memory>
#else
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace clitest {

#ifdef _WIN32
namespace {

// Quotes one argument the way the C run time's argument parser splits it.
std::wstring Quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser just before a quote, so a run is held back until
        // the next character is known. For a\"b the count goes from 1 to 3, giving a\\\"b, which
        // parses back to a\"b.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct HandleCloser {
    void operator()(void* h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle OpenForOutput(const std::string& path) {
    if (path.empty()) return Handle(nullptr);
    // TRUE makes the handle inheritable; without it the child could not write through it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(fixture::ToPath(path).GetString(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

ProcessOutcome RunProcess(const std::vector<std::string>& args, const std::string& outPath,
                          const std::string& errPath) {
    ProcessOutcome outcome;
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line += L' ';
        line += Quote(fixture::ToPath(a).str());
    }
    Handle out = OpenForOutput(outPath);
    Handle err = OpenForOutput(errPath);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // This flag makes the child take all three handles from si, so a stream that is not redirected
    // needs this process's own handle.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out ? out.get() : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err ? err.get() : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line, hence the mutable buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
        return outcome;
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    outcome.started = true;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    outcome.exitCode = static_cast<int>(code);
    return outcome;
}
#else
ProcessOutcome RunProcess(const std::vector<std::string>& args, const std::string& outPath,
                          const std::string& errPath) {
    ProcessOutcome outcome;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!errPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH for it.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return outcome;
    outcome.started = true;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR retries.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return outcome;
    }
    // A child killed by a signal has no exit status; it reports 128 plus the signal number, so
    // SIGKILL (9) gives 137.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}
#endif

}  // namespace clitest
