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

}  // namespace cli
