/*
 * Sends UTF-8 text to standard output or standard error and tells whether that stream is a
 * terminal and how wide it is. The Windows half converts text to UTF-16 for a real console and
 * passes plain bytes to a file or pipe; the POSIX half passes bytes in both cases. Every write
 * ends with a flush, so text appears in the order of the calls.
 */
#include "cli/console.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

std::FILE* File(Stream s) {
    return s == Stream::Out ? stdout : stderr;
}

#ifdef _WIN32
HANDLE Handle(Stream s) {
    return GetStdHandle(s == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(Stream s) {
    DWORD mode = 0;
    return GetConsoleMode(Handle(s), &mode) != 0;
}
#endif

}  // namespace

#ifdef _WIN32
bool IsTerminal(Stream s) {
    return IsConsole(s);
}

int TerminalWidth(Stream s) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Handle(s), &info)) return 80;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? width : 80;
}

void Write(Stream s, std::string_view utf8) {
    if (utf8.empty()) return;
    if (!IsConsole(s)) {
        std::fwrite(utf8.data(), 1, utf8.size(), File(s));
        std::fflush(File(s));
        return;
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    // Bytes still held by stdio must go out first, because WriteConsoleW bypasses its buffer and
    // would overtake them.
    std::fflush(File(s));
    DWORD written = 0;
    WriteConsoleW(Handle(s), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
#else
bool IsTerminal(Stream s) {
    return isatty(fileno(File(s))) != 0;
}

int TerminalWidth(Stream s) {
    winsize ws{};
    // A pipe or file fails the ioctl, and some terminals report zero columns; both get 80.
    if (ioctl(fileno(File(s)), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
    return ws.ws_col;
}

void Write(Stream s, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), File(s));
    std::fflush(File(s));
}
#endif

}  // namespace cli
