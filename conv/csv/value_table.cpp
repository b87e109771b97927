#include "conv/csv/value_table.h"

void ValueTable::Set(std::size_t code, double value) {
    std::size_t n = FormatDouble(value, m_text[code].data());
    m_len[code] = static_cast<std::uint8_t>(n);
    if (n > m_maxLen) m_maxLen = n;
}

std::array<double, 256> CodeVolts(const WfmChannel& channel) {
    // The order of operations is part of the output: each step rounds to
    // double, and another order changes the last bits (and texts near zero).
    std::array<double, 256> volts;
    const double step = channel.verticalDivision / 50.0;
    const double ratio = channel.verticalOffset / step;
    for (int k = 0; k < 256; ++k) {
        const double n = 2.0 * k - 256.0;  // exact
        const double d = n - ratio;
        volts[static_cast<std::size_t>(k)] = step * d;
    }
    return volts;
}

void BuildValueTable(const WfmChannel& channel, ValueTable& table) {
    const std::array<double, 256> volts = CodeVolts(channel);
    for (std::size_t k = 0; k < volts.size(); ++k) table.Set(k, volts[k]);
}
