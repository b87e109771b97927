// What the Windows tests of wfm2csv need from a Windows program of their
// own, run under the same Wine prefix:
//   windows_helper hold FILE SHARE
//     opens FILE for reading and writing, sharing what SHARE names (r, w, d
//     for reading, writing, deleting, or "none"), says "held" and keeps it
//     open until its standard input ends;
//   windows_helper end-when-begun PROGRAM ARGS...
//     starts PROGRAM in the current folder and ends it with TerminateProcess
//     once a temporary file there holds rows.
// Exits with 0 when it did that, 1 otherwise, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/scoped_handle_win32.h"

namespace {

using platform::ScopedHandle;

int Hold(const std::wstring& path, const std::wstring& share) {
    DWORD mode = 0;
    for (const wchar_t c : share) {
        if (c == L'r') mode |= FILE_SHARE_READ;
        if (c == L'w') mode |= FILE_SHARE_WRITE;
        if (c == L'd') mode |= FILE_SHARE_DELETE;
    }
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, mode, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        std::fprintf(stderr, "windows_helper: cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
    }
    return 0;
}

// One argument as the program's command line parser takes it back.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// A search of a folder, ended when it goes.
class Search {
  public:
    Search(const wchar_t* pattern, WIN32_FIND_DATAW& found)
        : m_h(FindFirstFileW(pattern, &found)) {}
    ~Search() {
        if (valid()) FindClose(m_h);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_h; }

  private:
    HANDLE m_h;
};

bool TemporaryHoldsRows() {
    WIN32_FIND_DATAW found{};
    const Search search(L"*.korvane-*.tmp", found);
    if (!search.valid()) return false;
    do {
        if (found.nFileSizeHigh != 0 || found.nFileSizeLow != 0) return true;
    } while (FindNextFileW(search.get(), &found));
    return false;
}

int EndWhenBegun(int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? L" " : L"") + Quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "windows_helper: cannot start the program: error %lu\n",
                     GetLastError());
        return 1;
    }
    ScopedHandle process(started.hProcess);
    ScopedHandle thread(started.hThread);
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (!TemporaryHoldsRows()) {
        if (WaitForSingleObject(process.get(), 2) == WAIT_OBJECT_0 || GetTickCount64() > deadline) {
            std::fprintf(stderr, "windows_helper: the program ended before it wrote rows\n");
            return 1;
        }
    }
    if (!TerminateProcess(process.get(), 9)) return 1;
    WaitForSingleObject(process.get(), INFINITE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring verb = argc > 1 ? argv[1] : L"";
    if (verb == L"hold" && argc == 4) return Hold(argv[2], argv[3]);
    if (verb == L"end-when-begun" && argc > 2) return EndWhenBegun(argc, argv);
    std::fprintf(stderr,
                 "usage: windows_helper hold FILE SHARE | end-when-begun PROGRAM ARGS...\n");
    return 2;
}
