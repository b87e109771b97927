/*
 * Asks on each call whether the stream's handle is a console, and picks the way out by the answer.
 * Files and pipes go through stdio, a console through the wide Win32 call, which bypasses stdio's
 * buffer.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace platform {

namespace {

std::FILE* File(Stream s) {
    return s == Stream::Out ? stdout : stderr;
}

HANDLE Handle(Stream s) {
    return GetStdHandle(s == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(Stream s) {
    // GetConsoleMode succeeds only for a console handle, so its failure marks a file or pipe.
    DWORD mode = 0;
    return GetConsoleMode(Handle(s), &mode) != 0;
}

}  // namespace

bool IsTerminal(Stream s) {
    return IsConsole(s);
}

int TerminalWidth(Stream s) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Handle(s), &info)) return 80;
    // Right is inclusive: columns 0 to 119 make 120.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : 80;
}

void Write(Stream s, std::string_view utf8) {
    if (utf8.empty()) return;
    if (!IsConsole(s)) {
        std::fwrite(utf8.data(), 1, utf8.size(), File(s));
        std::fflush(File(s));
        std::clearerr(File(s));
        return;
    }
    // This first call only measures, in UTF-16 units; the second converts.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    // Anything still buffered in stdio must come out before the direct write, or it would appear
    // after it.
    std::fflush(File(s));
    DWORD written = 0;
    WriteConsoleW(Handle(s), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace platform
