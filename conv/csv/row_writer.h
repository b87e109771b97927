// Composes data rows fast: each channel's 256 texts are kept with their cell
// separator in 16-byte slots whose last byte holds the length, so a sample
// costs one lookup and one fixed-size copy; the row number's tens are kept as
// decimal digits and incremented in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "conv/csv/time_text.h"
#include "conv/csv/value_table.h"

class RowWriter {
  public:
    // Fills `table` with table number `index`.
    using TableSource = std::function<void(std::size_t index, ValueTable& table)>;

    // Columns that share a table share its cells: column j uses table
    // tableOfColumn[j] of the `tableCount` that `source` fills, one at a time.
    RowWriter(std::size_t tableCount, const TableSource& source,
              const std::vector<std::uint32_t>& tableOfColumn);

    // Composes `rows` rows from row `first` of the buffers into `out`, which
    // holds at least BytesFor(rows) bytes, numbering from `*rowIndex` and
    // advancing it; past the end of a buffer, its cells are empty. Returns
    // the number of bytes composed. Reads nothing of the writer that
    // changes: threads may compose at once.
    std::size_t ComposeInto(char* out, const std::vector<std::vector<std::uint8_t>>& buffers,
                            std::uint32_t* rowIndex, std::size_t first, std::size_t rows) const;
    // The same for rows picked from the capture, each numbered by its own
    // entry of `numbers` (rows of them, from the first).
    std::size_t ComposeNumbered(char* out, const std::vector<std::vector<std::uint8_t>>& buffers,
                                const std::uint32_t* numbers, std::size_t first,
                                std::size_t rows) const;
    // The exact bytes that ComposeInto(out, buffers, &index, first, rows)
    // composes with index `index`, from each channel's histogram of its
    // codes: every code's text has a known length. With a time column, each
    // row's time text is made to learn its length.
    std::uint64_t BytesOf(const std::vector<std::vector<std::uint8_t>>& buffers,
                          std::uint32_t index, std::size_t first, std::size_t rows) const;
    // The same for ComposeNumbered.
    std::uint64_t BytesOfNumbered(const std::vector<std::vector<std::uint8_t>>& buffers,
                                  const std::uint32_t* numbers, std::size_t first,
                                  std::size_t rows) const;
    // Room for `rows` rows: whole slots are copied, so up to one slot past
    // the text is touched.
    std::size_t BytesFor(std::size_t rows) const { return rows * m_rowBound + kSlot; }
    // The longest row this writer can compose.
    std::size_t RowBound() const { return m_rowBound; }
    // Puts the row's time, row / frequency seconds in its shortest text that
    // reads back as the same double, after the row number. `frequency` > 0.
    void SetTimeColumn(double frequency);

  private:
    static constexpr std::size_t kSlot = 16;
    static constexpr std::size_t kEmpty = 256;  // the slot of an empty cell
    // Text and separator in bytes 0 to 14 (a value text has 13 characters at
    // most), the length in byte 15: copied along, then overwritten by the
    // next cell.
    struct Cells {
        char slot[257][kSlot];
    };

    static void Fill(Cells& cells, const ValueTable& table, const char* sep);
    // The cells' bytes of rows first .. first + rows of the buffers.
    std::uint64_t CellBytes(const std::vector<std::vector<std::uint8_t>>& buffers,
                            std::size_t first, std::size_t rows) const;

    std::vector<Cells> m_cells;  // one per table, and the last column's own
    std::vector<const Cells*> m_columns;
    std::size_t m_rowBound = 0;        // the longest row this writer can compose
    std::unique_ptr<TimeText> m_time;  // the time column's, when there is one
};

// The text of a block's rows is composed and written in pieces of about this
// size (at least one row), so memory stays the same however long a block is.
constexpr std::size_t kRowPieceBytes = std::size_t{1} << 20;
