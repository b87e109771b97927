// Shortest digits come from {fmt}'s Dragonbox (dragonbox::to_decimal, the
// routine behind "{}"), laid out here as std::to_chars lays them out: "{}"
// itself picks plain or scientific notation by the exponent alone, to_chars
// by length. The forms with a precision are {fmt}'s own, which agree with
// to_chars byte for byte.
#include "conv/float_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fmt/format.h"

namespace {

constexpr double kTwoToThe53 = 9007199254740992.0;
// The longest text without a sign: "2.2250738585072014e-308".
constexpr std::size_t kMaxUnsigned = kMaxShortestText - 1;

char* WriteNonFinite(char* out, double value) {
    const char* text =
        std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000,
                                          10000000000000000000u};

// The number of decimal digits of value > 0.
int DigitCount(std::uint64_t value) {
    // floor(log10(2^bits)), then one more when value reaches the next power.
    const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

// The eight ASCII digits of value < 10^8, the first at `out`. Two lanes of
// four digits, then four of two, then eight of one, in one 64-bit word: no
// division left, and no loop.
void WriteEightDigits(char* out, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t merged = (value / 10000) | (std::uint64_t{value % 10000} << 32);
        const std::uint64_t hundreds_lanes = (std::uint64_t{0x7F} << 32) | 0x7F;
        const std::uint64_t top = ((merged * 10486) >> 20) & hundreds_lanes;  // / 100
        const std::uint64_t pairs = ((merged - 100 * top) << 16) + top;
        const std::uint64_t ten_lanes = 0x000F000F000F000Full;
        std::uint64_t tens = ((pairs * 103) >> 10) & ten_lanes;  // / 10
        tens += (pairs - 10 * tens) << 8;
        tens |= 0x3030303030303030ull;
        std::memcpy(out, &tens, 8);
    } else {
        for (int i = 7; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    }
}

}  // namespace

char* WriteShortestDigits(char* out, std::uint64_t value, int exponent) {
    while (value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    // Seventeen digits, leading zeros included; the text's are the last n.
    // The text is composed in `text` with copies of fixed length (no loop,
    // no call), then copied out whole: kMaxUnsigned bytes, the longest text.
    char all[48] = {};
    all[0] = static_cast<char>('0' + value / kPowersOfTen[16]);
    const std::uint64_t sixteen = value % kPowersOfTen[16];
    WriteEightDigits(all + 1, static_cast<std::uint32_t>(sixteen / kPowersOfTen[8]));
    WriteEightDigits(all + 9, static_cast<std::uint32_t>(sixteen % kPowersOfTen[8]));
    const int n = DigitCount(value);
    const char* digits = all + 17 - n;
    char text[48] = {};
    int length;

    const int point = n + exponent;  // digits before the point in plain notation
    const int plainLength = exponent >= 0 ? n + exponent : point > 0 ? n + 1 : 2 - point + n;
    const int sciExponent = point - 1;
    const int sciDigits = std::abs(sciExponent) >= 100 ? 3 : 2;
    const int sciLength = n + (n > 1 ? 1 : 0) + 2 + sciDigits;
    if (plainLength <= sciLength) {
        length = plainLength;
        if (exponent >= 0) {
            std::memcpy(text, digits, 17);
            std::memset(text + n, '0', kMaxUnsigned);
        } else if (point > 0) {
            std::memcpy(text, digits, 17);
            text[point] = '.';
            std::memcpy(text + point + 1, digits + point, 17);
        } else {
            text[0] = '0';
            text[1] = '.';
            std::memset(text + 2, '0', kMaxUnsigned);
            std::memcpy(text + 2 - point, digits, 17);
        }
    } else {
        length = sciLength;
        text[0] = digits[0];
        text[1] = '.';
        std::memcpy(text + 2, digits + 1, 16);
        char* p = text + (n > 1 ? n + 1 : 1);
        *p++ = 'e';
        *p++ = sciExponent < 0 ? '-' : '+';
        const int magnitude = std::abs(sciExponent);
        if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
        *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p = static_cast<char>('0' + magnitude % 10);
    }
    std::memcpy(out, text, kMaxUnsigned);
    return out + length;
}

char* WriteShortest(char* out, double value) {
    if (!std::isfinite(value)) return WriteNonFinite(out, value);
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    const double magnitude = std::fabs(value);
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    // A whole number from 2^53 up is not its shortest digits and zeros:
    // written plain, its text is its exact value, as printf's "%.0f".
    if (decimal.exponent > 0 && magnitude >= kTwoToThe53) {
        char* end = WriteShortestDigits(out, decimal.significand, decimal.exponent);
        if (std::find(out, end, 'e') == end) return fmt::format_to(out, "{:.0f}", magnitude);
        return end;
    }
    return WriteShortestDigits(out, decimal.significand, decimal.exponent);
}

char* WriteScientific(char* out, double value, int precision) {
    if (!std::isfinite(value)) return WriteNonFinite(out, value);
    return fmt::format_to(out, "{:.{}e}", value, precision);
}

std::string ShortestText(double value) {
    char buf[kMaxShortestText];
    return std::string(buf, WriteShortest(buf, value));
}

std::string GeneralText(double value, int precision) {
    if (!std::isfinite(value)) return ShortestText(value);
    return fmt::format("{:.{}g}", value, precision);
}

std::string FixedText(double value, int precision) {
    if (!std::isfinite(value)) return ShortestText(value);
    return fmt::format("{:.{}f}", value, precision);
}
