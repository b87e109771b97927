#include "conv/value_table.h"

void ValueTable::Set(std::size_t code, double value) {
    std::size_t n = FormatDouble(value, m_text[code].data());
    m_len[code] = static_cast<std::uint8_t>(n);
    if (n > m_maxLen) m_maxLen = n;
}

void BuildValueTable(const WfmChannel& channel, ValueTable& table) {
    // The order of operations is part of the output: each step rounds to
    // double, and another order changes the last bits (and texts near zero).
    const double step = channel.verticalDivision / 50.0;
    const double ratio = channel.verticalOffset / step;
    for (int k = 0; k < 256; ++k) {
        const double n = 2.0 * k - 256.0;  // exact
        const double d = n - ratio;
        table.Set(static_cast<std::size_t>(k), step * d);
    }
}
