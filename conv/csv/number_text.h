// The one text form of every number in a CSV file: six significant digits in
// general notation, exponents of at least three digits, rounding through 17
// digits first, and texts of their own for values that are not finite
// ("1.#INF", "-1.#IND", "1.#QNAN"). Independent of locale and C library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest text a double can produce: "-1.23457e-308".
constexpr std::size_t kMaxNumberText = 16;

// Each writes into `out` (at least kMaxNumberText bytes, no NUL added) and
// returns the length of the text.
std::size_t FormatDouble(double value, char* out);
std::size_t FormatUInt32(std::uint32_t value, char* out);
std::size_t FormatInt32(std::int32_t value, char* out);

// Appending forms for code that builds text.
void AppendDouble(std::string& text, double value);
void AppendUInt32(std::string& text, std::uint32_t value);
void AppendInt32(std::string& text, std::int32_t value);
