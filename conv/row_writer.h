// Composes data rows fast: each channel's 256 texts are kept with their cell
// separator in 16-byte slots whose last byte holds the length, so a sample
// costs one lookup and one fixed-size copy; the row number's tens are kept as
// decimal digits and incremented in place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "conv/value_table.h"

class RowWriter {
  public:
    // `tables` in column order; the last column ends its row with "\r\n".
    explicit RowWriter(const std::vector<ValueTable>& tables);

    // Composes the rows of one block into Text(), numbering from `*rowIndex`
    // and advancing it. Returns the number of bytes composed.
    std::size_t Compose(const std::vector<std::vector<std::uint8_t>>& buffers,
                        std::uint32_t* rowIndex);
    const char* Text() const { return m_text.get(); }

  private:
    static constexpr std::size_t kSlot = 16;
    static constexpr std::size_t kEmpty = 256;  // the slot of an empty cell
    // Text and separator in bytes 0 to 14 (a value text has 13 characters at
    // most), the length in byte 15: copied along, then overwritten by the
    // next cell.
    struct Cells {
        char slot[257][kSlot];
    };

    char* Reserve(std::size_t bytes);

    std::vector<Cells> m_cells;
    std::size_t m_rowBound = 0;  // the longest row this writer can compose
    std::unique_ptr<char[]> m_text;
    std::size_t m_capacity = 0;
};
