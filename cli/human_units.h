// Sizes and times as the converter shows them to people: "216 kB",
// "1.9 GB", "0.02 s", "3.2 s", "1:05".
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// Decimal units, cut (never rounded up) to three digits or one decimal:
// 950 B, 216 kB, 1.9 GB.
std::string Bytes(std::uint64_t bytes);
// A duration: "0.02 s" under a second, "3.2 s" under a minute, then "1:05"
// and "1:02:05".
std::string Seconds(double seconds);
// A clock reading for the progress bar: "0:07", "12:30", "1:02:05".
std::string Clock(double seconds);

}  // namespace cli
