// Number text form. A double is first turned into its correctly rounded
// 17-digit scientific text by WriteScientific (an exact conversion, not the C
// library's printf, so the digits depend on neither the C library nor the
// locale). Those 17 digits are then rounded to six by hand,
// half-up on the seventh digit, and laid out here in general notation with an
// exponent of at least three digits. Values that are not finite never reach
// the conversion; their texts are fixed.
#include "conv/csv/number_text.h"

#include <charconv>
#include <cstring>

#include "conv/bit_copy.h"
#include "conv/float_text.h"

namespace {

constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
constexpr std::uint64_t kExponentBits = 0x7FF0000000000000ull;
constexpr std::uint64_t kFractionBits = 0x000FFFFFFFFFFFFFull;
// The NaN that x86 hardware produces for an invalid operation (0 * inf,
// 0 / 0, inf - inf): sign set, only the top fraction bit set.
constexpr std::uint64_t kInvalidOperationNaN = 0xFFF8000000000000ull;

constexpr int kSignificantDigits = 6;
constexpr int kIntermediateDigits = 17;

std::size_t CopyText(const char* text, char* out) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

std::size_t FormatNonFinite(std::uint64_t bits, char* out) {
    const bool negative = (bits & kSignBit) != 0;
    if ((bits & kFractionBits) == 0) return CopyText(negative ? "-1.#INF" : "1.#INF", out);
    if (bits == kInvalidOperationNaN) return CopyText("-1.#IND", out);
    return CopyText(negative ? "-1.#QNAN" : "1.#QNAN", out);
}

// Rounds `magnitude` (finite, > 0) to six significant digits, via the
// correctly rounded 17-digit decimal. Fills digits[0..5] with ASCII digits
// and returns the decimal exponent of digits[0].
int RoundToSixDigits(double magnitude, char (&digits)[kSignificantDigits]) {
    // "d.dddddddddddddddde-308": 1 + 1 + 16 + 1 + 1 + 3 = 23 characters.
    char buffer[32];
    const char* end = WriteScientific(buffer, magnitude, kIntermediateDigits - 1);
    // Layout: buffer[0] first digit, buffer[1] '.', buffer[2..17] the other
    // sixteen digits, buffer[18] 'e', buffer[19] sign, then the exponent.
    const char* mantissa_end = buffer + 2 + (kIntermediateDigits - 1);
    const bool exponent_negative = mantissa_end[1] == '-';
    int exponent = 0;
    for (const char* p = mantissa_end + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (exponent_negative) exponent = -exponent;

    // digits[0] is the first digit; digits[1..5] and the seventh digit (the
    // first one dropped) follow the point.
    digits[0] = buffer[0];
    for (int i = 1; i < kSignificantDigits; ++i) digits[i] = buffer[1 + i];
    const char first_dropped = buffer[1 + kSignificantDigits];

    if (first_dropped >= '5') {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // Carry out of the first digit: 999999.5 -> 1000000.
            digits[0] = '1';
            ++exponent;
        }
    }
    return exponent;
}

// Removes trailing zeros after the point, then the point if nothing follows
// it. `point` is the position of the '.' in [out, end).
char* TrimFraction(char* point, char* end) {
    while (end > point + 1 && end[-1] == '0') --end;
    if (end == point + 1) --end;
    return end;
}

}  // namespace

// Writes at most 13 bytes ("-1.23457e-308", or "-0.000123457" before
// trimming); the bytes after the returned length may have been written.
std::size_t FormatDouble(double value, char* out) {
    const std::uint64_t bits = BitCopy<std::uint64_t>(value);
    if ((bits & kExponentBits) == kExponentBits) return FormatNonFinite(bits, out);

    char* p = out;
    if ((bits & kSignBit) != 0) *p++ = '-';
    const std::uint64_t magnitude_bits = bits & ~kSignBit;
    if (magnitude_bits == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }

    char digits[kSignificantDigits];
    const int exponent = RoundToSixDigits(BitCopy<double>(magnitude_bits), digits);

    if (exponent < -4 || exponent >= kSignificantDigits) {
        // Scientific: d.ddddde+XXX
        *p++ = digits[0];
        char* point = p;
        *p++ = '.';
        for (int i = 1; i < kSignificantDigits; ++i) *p++ = digits[i];
        p = TrimFraction(point, p);
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;  // at most 324
        *p++ = static_cast<char>('0' + magnitude / 100);
        *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent >= 0) {
        // Positional, |value| >= 1: exponent + 1 digits before the point.
        int i = 0;
        for (; i <= exponent; ++i) *p++ = digits[i];
        char* point = p;
        *p++ = '.';
        for (; i < kSignificantDigits; ++i) *p++ = digits[i];
        p = TrimFraction(point, p);
    } else {
        // Positional, |value| < 1: "0." and -exponent - 1 zeros before the
        // six digits.
        *p++ = '0';
        char* point = p;
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        for (int i = 0; i < kSignificantDigits; ++i) *p++ = digits[i];
        p = TrimFraction(point, p);
    }
    return static_cast<std::size_t>(p - out);
}

std::size_t FormatUInt32(std::uint32_t value, char* out) {
    // Ten digits at most; the buffer holds kMaxNumberText.
    return static_cast<std::size_t>(std::to_chars(out, out + kMaxNumberText, value).ptr - out);
}

std::size_t FormatInt32(std::int32_t value, char* out) {
    // Sign and ten digits at most.
    return static_cast<std::size_t>(std::to_chars(out, out + kMaxNumberText, value).ptr - out);
}

void AppendDouble(std::string& text, double value) {
    char buffer[kMaxNumberText];
    text.append(buffer, FormatDouble(value, buffer));
}

void AppendUInt32(std::string& text, std::uint32_t value) {
    char buffer[kMaxNumberText];
    text.append(buffer, FormatUInt32(value, buffer));
}

void AppendInt32(std::string& text, std::int32_t value) {
    char buffer[kMaxNumberText];
    text.append(buffer, FormatInt32(value, buffer));
}
