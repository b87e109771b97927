// The look at every input that the converter takes before its first
// conversion starts, so that a mistyped name is reported at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace cli {

struct InputCheck {
    bool readable = false;  // opens for reading as a conversion would open it
    std::uint64_t bytes = 0;
    std::string reason;  // when not readable: the system's reason, if it gave one
};

InputCheck CheckInput(const std::string& path);  // `path` in UTF-8

// Why `path` did not open for reading, from the opener's `error`: "it is a
// folder" for a folder (which Windows calls "Access denied"), "it is not a
// regular file" for a FIFO or a device (the system names no reason), else
// the system's reason (empty when it gave none).
std::string OpenFailureReason(const std::string& path, const platform::OsError& error);

}  // namespace cli
