#include "tests/gui/korvane_process.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/path_text.h"
#include "tests/gui/ui_wait.h"

namespace gui {

std::wstring WindowsPath(const std::string& path) {
    std::wstring out;
    if (!path.empty() && path[0] == '/') out = L"Z:";
    std::wstring wide = platform::ToPath(path).str();
    for (wchar_t& ch : wide) {
        if (ch == L'/') ch = L'\\';
    }
    return out + wide;
}

std::wstring KorvaneExePath() {
    return WindowsPath(KORVANE_EXE);
}

namespace {

struct Search {
    DWORD pid;
    HWND except;
    const wchar_t* caption;  // null: any caption
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM lParam) {
    auto* s = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || hwnd == s->except || !::IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (std::wstring(cls) != L"#32770") return TRUE;
    if (s->caption != nullptr) {
        wchar_t text[256] = {};
        ::GetWindowTextW(hwnd, text, 256);
        if (std::wstring(text) != s->caption) return TRUE;
    }
    s->found = hwnd;
    return FALSE;
}

}  // namespace

HWND FindOtherDialog(DWORD pid, HWND except) {
    Search s{pid, except, nullptr, nullptr};
    ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND FindDialogByCaption(DWORD pid, const wchar_t* caption) {
    Search s{pid, nullptr, caption, nullptr};
    ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::vector<HWND> OtherWindows(DWORD pid, HWND except) {
    struct Found {
        DWORD pid;
        HWND except;
        std::vector<HWND> windows;
    } found{pid, except, {}};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* f = reinterpret_cast<Found*>(lParam);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == f->pid && hwnd != f->except && ::IsWindowVisible(hwnd))
                f->windows.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

KorvaneProcess::KorvaneProcess(const std::vector<std::wstring>& arguments,
                               const std::wstring& folder) {
    std::wstring exe = KorvaneExePath();
    std::wstring cmd = L"\"" + exe + L"\"";
    for (const std::wstring& argument : arguments) cmd += L" \"" + argument + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start Korvane.exe, error " << ::GetLastError();
        return;
    }
    m_process = UniqueHandle(pi.hProcess);
    m_thread = UniqueHandle(pi.hThread);
    m_pid = pi.dwProcessId;
    m_tid = pi.dwThreadId;
    // The caption is what a user sees; FindWindowW finds the dialog by it, and
    // the process id tells this instance from any other.
    WaitUntil(30000, [&] {
        HWND h = ::FindWindowW(L"#32770", kCaption);
        if (h != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (pid != m_pid) h = FindDialogByCaption(m_pid, kCaption);
        }
        m_dialog = h;
        return m_dialog != nullptr && ::IsWindowVisible(m_dialog);
    });
    if (m_dialog == nullptr) ADD_FAILURE() << "Korvane.exe showed no dialog";
}

KorvaneProcess::~KorvaneProcess() {
    if (!m_process.IsValid() || HasExited()) return;
    if (m_dialog != nullptr) {
        // Close it as a user would first; fall back to ending it.
        ::PostMessageW(m_dialog, WM_COMMAND, IDCANCEL, 0);
        if (WaitForExit(10000)) return;
    }
    ::TerminateProcess(m_process.Get(), 1);
    WaitForExit(5000);
}

bool KorvaneProcess::WaitForExit(DWORD ms) {
    return ::WaitForSingleObject(m_process.Get(), ms) == WAIT_OBJECT_0;
}

}  // namespace gui
