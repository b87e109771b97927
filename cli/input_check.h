// Why an input did not open, in the words of the converter's error line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace cli {

// Why `path` did not open for reading, from the opener's `error`: "it is a
// folder" for a folder (which Windows calls "Access denied"), "it is not a
// regular file" for a FIFO or a device (the system names no reason), else
// the system's reason (empty when it gave none).
std::string OpenFailureReason(const std::string& path, const platform::OsError& error);

}  // namespace cli
