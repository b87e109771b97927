// The machine's memory, for callers that must refuse an allocation that could
// never fit rather than let the system's out-of-memory handling end the
// process.
#pragma once

#include <cstdint>

namespace platform {

// Physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemory();

}  // namespace platform
