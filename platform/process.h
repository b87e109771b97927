// The process around the converter: standard streams that are really there,
// failing writes that come back as errors, and stop requests from outside
// (Ctrl-C, SIGTERM, a closed terminal, the console's close and logoff
// events). A stop only raises a flag; the converter polls it between
// messages, stops its jobs and lets them remove their unfinished outputs. A
// second stop ends the process at once, removing only the temporary files of
// the outputs (see platform/temporary_files.h).
#pragma once

#include "platform/console.h"

namespace platform {

// Call first thing in main. Descriptors 0 to 2 that are closed are opened on
// the null device, so no file the program opens can take their place (and
// receive its messages). SIGPIPE and SIGXFSZ are ignored: a write to a pipe
// without a reader, or past the file size limit, fails like any other write.
void PrepareProcess();
// True when the process started without the stream: a closed descriptor,
// or no handle on Windows. What is written there reaches nobody.
bool StandardStreamWasClosed(Stream s);
// The same for standard input: what is read there is the null device's nothing.
bool StandardInputWasClosed();

// Installs the stop handlers for the life of the process. `exitCode` is the
// status the process ends with on a second stop. On POSIX the same signal
// again within a second is the same stop (a closed terminal and `timeout`
// deliver theirs twice); other signals that end the process remove the
// temporary files first.
void InstallStopHandlers(int exitCode);
bool StopRequested();
// Tells a Windows close/logoff handler, which must not return before the
// process has cleaned up, that it may let the process end.
void StopCleanupDone();

}  // namespace platform
