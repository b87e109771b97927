#include "conv/csv/time_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Powers of ten that a double holds exactly.
constexpr int kMaxScale = 22;
// Keeps row * digits within 64 bits for any 32-bit row.
constexpr std::uint64_t kMaxDigits = std::uint64_t{1} << 31;

}  // namespace

bool HasSampleTimes(double frequency) {
    return std::isfinite(frequency) && frequency > 0 && std::isfinite(1.0 / frequency);
}

TimeText::TimeText(double frequency) : m_frequency(frequency) {
    double power = 1;
    for (int scale = 0; scale <= kMaxScale; ++scale, power *= 10) {
        const double q = std::round(power / frequency);
        // q * frequency == 10^scale exactly: the residual of one fused
        // multiply-add is zero only then.
        if (q >= 1 && q < static_cast<double>(kMaxDigits) && std::fma(q, frequency, -power) == 0) {
            m_digits = static_cast<std::uint64_t>(q);
            m_scale = scale;
            return;
        }
    }
}

char* TimeText::Write(char* out, std::uint32_t row) const {
    if (m_digits == 0) return std::to_chars(out, out + kMax, row / m_frequency).ptr;
    // The time is exactly value * 10^exponent, so the quotient row /
    // frequency is the double nearest to it. With at most 15 significant
    // digits no shorter decimal lies within one unit in the last place of
    // that double, so these digits are its shortest text.
    std::uint64_t value = row * m_digits;
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    int exponent = -m_scale;
    while (value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int n = static_cast<int>(end - digits);
    if (n > 15) return std::to_chars(out, out + kMax, row / m_frequency).ptr;

    // std::to_chars' choice: the shorter of plain and scientific notation,
    // plain on a tie.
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
