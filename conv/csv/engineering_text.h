// Numbers in engineering units, as people read a scale or a rate: scaled by
// a power of 1000 to one of the SI prefixes p, n, µ, m, (none), k, M, G, so
// that one to three digits come before the point ("2.5 µs", "100 MSa/s").
#pragma once

#include <string>
#include <string_view>

struct SiPrefix {
    double scale;      // 1e-12 .. 1e9
    const char* name;  // "p" .. "G"; "" for 1
};

// The micro prefix: "u" for plain ASCII text (a terminal), "µ" (UTF-8) else.
enum class MicroSign { kAscii, kUtf8 };

// The prefix under which `magnitude` (not negative), written with `digits`
// significant digits, has one to three digits before the point: a value that
// rounds up to 1000 takes the next prefix. p below the range, G above it.
SiPrefix SiPrefixFor(double magnitude, int digits, MicroSign micro);

// `value` scaled to its prefix, written with at most `digits` significant
// digits, a space, the prefix and `unit`: 0.0005 and "s" give "500 us". Zero
// and values that are not finite keep their own text ("0 V", "inf s").
std::string EngineeringText(double value, std::string_view unit, int digits, MicroSign micro);
