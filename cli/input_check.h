// The look at every input that the converter takes before its first
// conversion starts, so that a mistyped name is reported at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The size of the file at `path` (UTF-8) when it opens for reading as a
// conversion would open it (a regular file), else nothing.
std::optional<std::uint64_t> ReadableInputSize(const std::string& path);

}  // namespace cli
