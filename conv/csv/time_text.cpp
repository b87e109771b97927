#include "conv/csv/time_text.h"

#include <cmath>

#include "conv/float_text.h"

namespace {

// Powers of ten that a double holds exactly.
constexpr int kMaxScale = 22;
// Keeps row * digits within 64 bits for any 32-bit row.
constexpr std::uint64_t kMaxDigits = std::uint64_t{1} << 31;
// The least number of sixteen digits.
constexpr std::uint64_t kSixteenDigits = 1'000'000'000'000'000;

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
    if (m_digits == 0) return WriteShortest(out, row / m_frequency);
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
    if (value >= kSixteenDigits) return WriteShortest(out, row / m_frequency);
    return WriteShortestDigits(out, value, exponent);
}
