/*
 * Formats each of a channel's 256 code voltages once, into its slot in the table.
 */
#include "conv/csv/value_table.h"

void ValueTable::Set(std::size_t code, double value) {
    std::size_t n = FormatDouble(value, m_text[code].data());
    m_len[code] = static_cast<std::uint8_t>(n);
    // Never lowered: overwriting the longest entry with shorter text leaves this an upper bound.
    if (n > m_maxLen) m_maxLen = n;
}

void BuildValueTable(const WfmChannel& channel, ValueTable& table) {
    const std::array<double, 256> volts = CodeVolts(channel);
    for (std::size_t k = 0; k < volts.size(); ++k) table.Set(k, volts[k]);
}
