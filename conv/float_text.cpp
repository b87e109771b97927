// Shortest digits come from {fmt}'s Dragonbox (dragonbox::to_decimal, the
// routine behind "{}"), laid out here as std::to_chars lays them out: "{}"
// itself picks plain or scientific notation by the exponent alone, to_chars
// by length. The forms with a precision are {fmt}'s own, which agree with
// to_chars byte for byte.
#include "conv/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fmt/format.h"

namespace {

constexpr double kTwoToThe53 = 9007199254740992.0;

char* WriteNonFinite(char* out, double value) {
    const char* text =
        std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

}  // namespace

char* WriteShortestDigits(char* out, std::uint64_t value, int exponent) {
    while (value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    char digits[20];
    const int n =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);

    const int point = n + exponent;  // digits before the point in plain notation
    const int plainLength = exponent >= 0 ? n + exponent : point > 0 ? n + 1 : 2 - point + n;
    const int sciExponent = point - 1;
    const int sciDigits = std::abs(sciExponent) >= 100 ? 3 : 2;
    const int sciLength = n + (n > 1 ? 1 : 0) + 2 + sciDigits;
    if (plainLength <= sciLength) {
        if (exponent >= 0) {
            std::memcpy(out, digits, n);
            std::memset(out + n, '0', exponent);
            return out + n + exponent;
        }
        if (point > 0) {
            std::memcpy(out, digits, point);
            out[point] = '.';
            std::memcpy(out + point + 1, digits + point, n - point);
            return out + n + 1;
        }
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', -point);
        std::memcpy(out + 2 - point, digits, n);
        return out + plainLength;
    }
    char* p = out;
    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, n - 1);
        p += n - 1;
    }
    *p++ = 'e';
    *p++ = sciExponent < 0 ? '-' : '+';
    const int magnitude = std::abs(sciExponent);
    if (magnitude < 10) *p++ = '0';
    return std::to_chars(p, p + 3, magnitude).ptr;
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
