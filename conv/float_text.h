// Floating-point text for every room of the core, on {fmt}: each form is the
// one std::to_chars writes for it, computed by {fmt}'s exact conversions, so
// that every build (native, Windows, the browser, whose C++ library has no
// floating-point to_chars) writes the same bytes. Not-finite values are
// "inf", "-inf", "nan" and "-nan" in every form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest shortest text: "-2.2250738585072014e-308".
constexpr std::size_t kMaxShortestText = 24;

// The shortest text that reads back as `value`, in plain or scientific
// notation, whichever is shorter (plain on a tie): std::to_chars(first, last,
// value). Writes at most kMaxShortestText bytes, no NUL, and returns the end.
char* WriteShortest(char* out, double value);

// The same layout for the decimal digits * 10^exponent (digits > 0, at most
// 17 significant digits): the text of the double whose shortest digits these
// are, where that double is exactly this decimal if it is a whole number (as
// every whole double below 2^53 is). Writes at most kMaxShortestText bytes.
char* WriteShortestDigits(char* out, std::uint64_t digits, int exponent);

// Correctly rounded scientific notation with `precision` digits after the
// point, "d.ddde+XX": std::to_chars(..., chars_format::scientific,
// precision). `precision` at most 17; writes at most precision + 8 bytes.
char* WriteScientific(char* out, double value, int precision);

// The text forms of code that builds strings.
std::string ShortestText(double value);
// %g-style: `precision` significant digits, trailing zeros dropped
// (chars_format::general).
std::string GeneralText(double value, int precision);
// `precision` digits after the point (chars_format::fixed).
std::string FixedText(double value, int precision);
