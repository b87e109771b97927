/*
 * Formats byte counts and durations for people; Seconds hands anything from a minute up to Clock.
 */
#include "cli/human_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "conv/float_text.h"

namespace cli {

std::string Bytes(std::uint64_t bytes) {
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1000 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    // Cutting keeps a value below its next unit: 999999 bytes give 999 kB, not 1000 kB, and
    // 1950000000 give 1.9 GB.
    const std::string number =
        value < 10 ? FixedText(std::floor(value * 10) / 10, 1) : FixedText(std::floor(value), 0);
    return number + " " + kUnits[unit];
}

std::string Clock(double seconds) {
    // Fractions are dropped and negatives become 0. With 0.0 as the first argument, std::max also
    // turns NaN into 0, which keeps the cast defined.
    const auto total = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    // 3725 seconds give 1, 62 % 60 = 2 and 5, hence "1:02:05".
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string Seconds(double seconds) {
    seconds = std::max(0.0, seconds);
    if (seconds >= 60) return Clock(seconds);
    return FixedText(seconds, seconds < 1 ? 2 : 1) + " s";
}

}  // namespace cli
