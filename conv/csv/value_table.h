// A channel's 256 value texts: entry k is the voltage of sample code k in the
// number text form. Entries sit in fixed 16-byte slots so a row writer can copy
// a whole slot at once and advance by the text's length.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "conv/csv/number_text.h"
#include "conv/wfm/code_volts.h"
#include "conv/wfm/wfm_format.h"

class ValueTable {
  public:
    static constexpr std::size_t kSlot = 16;
    static_assert(kMaxNumberText <= kSlot);

    std::string_view operator[](std::size_t code) const {
        return {m_text[code].data(), m_len[code]};
    }
    const char* Slot(std::size_t code) const { return m_text[code].data(); }
    std::uint8_t Length(std::size_t code) const { return m_len[code]; }
    // Length of the longest entry.
    std::size_t MaxLength() const { return m_maxLen; }

    void Set(std::size_t code, double value);

  private:
    std::array<std::array<char, kSlot>, 256> m_text{};
    std::array<std::uint8_t, 256> m_len{};
    std::size_t m_maxLen = 0;
};

// Fills `table` with the number texts of CodeVolts(channel).
void BuildValueTable(const WfmChannel& channel, ValueTable& table);
