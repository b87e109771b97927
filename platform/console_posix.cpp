#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {

namespace {

std::FILE* File(Stream s) {
    return s == Stream::Out ? stdout : stderr;
}

}  // namespace

bool IsTerminal(Stream s) {
    return isatty(fileno(File(s))) != 0;
}

int TerminalWidth(Stream s) {
    winsize ws{};
    if (ioctl(fileno(File(s)), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
    return ws.ws_col;
}

void Write(Stream s, std::string_view utf8) {
    std::FILE* f = File(s);
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fflush(f);
    // A failed write (EPIPE once SIGPIPE is ignored) must not stick to the
    // stream and make every later line fail with it.
    std::clearerr(f);
}

}  // namespace platform
