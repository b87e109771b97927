// The look at every input that the converter takes before its first
// conversion starts, so that a mistyped name is reported at once.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

struct InputCheck {
    bool readable = false;  // opens for reading as a conversion would open it
    std::uint64_t bytes = 0;
    std::string reason;  // when not readable: the system's reason, if it gave one
};

InputCheck CheckInput(const std::string& path);  // `path` in UTF-8

// Why `path` did not open for reading, right after File::OpenRead failed:
// "it is a folder" for a folder (which Windows calls "Access denied" and
// POSIX names no reason for), "it is not a regular file" for a FIFO or a
// device, else the system's reason (empty when it gave none).
std::string OpenFailureReason(const std::string& path);

}  // namespace cli
