// Ctrl-C: SIGINT and SIGTERM on POSIX systems, the console's control events on
// Windows. The handler only raises a flag; the converter polls it between
// messages, stops its jobs and removes their unfinished outputs itself. A
// second interrupt ends the process at once, without that clean-up.
#pragma once

namespace cli {

// Installs the handler for the life of the process.
void InstallInterruptHandler();
bool InterruptRequested();
// Tells a Windows close/logoff handler, which must not return before the
// process has cleaned up, that it may let the process end.
void InterruptCleanupDone();

// Exit status after an interrupt, as shells report a death by SIGINT.
constexpr int kExitInterrupted = 130;

}  // namespace cli
