/*
 * Turns blocks of sample codes into CSV text by copying, with no number formatting per sample. The
 * constructor renders each code of each channel once, separator included; Compose then joins the
 * row number and one stored cell per channel in a buffer that Reserve provides and the next call
 * overwrites. The row counter belongs to the caller and carries the numbering from block to block.
 */
#include "conv/row_writer.h"

#include <algorithm>
#include <cstring>

#include "conv/number_text.h"

namespace {

// The row number's text ("1234,") in a 16-byte slot, incremented in place.
struct RowNumber {
    char text[16];
    std::size_t len;

    void Set(std::uint32_t value) {
        len = FormatUInt32(value, text);
        text[len++] = ',';
    }
    void Increment(std::uint32_t next) {
        // 4294967295 is followed by 0; counting the digits up would give 4294967296, which the
        // counter cannot hold.
        if (next == 0) {  // wrapped around
            Set(0);
            return;
        }
        std::size_t i = len - 1;  // before the comma
        while (i > 0 && text[i - 1] == '9') text[--i] = '0';
        // "999," has become "000," here: shifted right by one with a 1 put in front, it is
        // "1000,".
        if (i == 0) {  // all nines: one digit more
            std::memmove(text + 1, text, len);
            text[0] = '1';
            ++len;
        } else {
            ++text[i - 1];
        }
    }
};

}  // namespace

RowWriter::RowWriter(const std::vector<ValueTable>& tables) : m_cells(tables.size()) {
    m_rowBound = 11;  // "4294967295,"
    for (std::size_t j = 0; j < tables.size(); ++j) {
        const bool last = j + 1 == tables.size();
        const char* sep = last ? "\r\n" : ",";
        const std::size_t sepLen = last ? 2 : 1;
        Cells& c = m_cells[j];
        std::memset(&c, 0, sizeof c);
        for (std::size_t k = 0; k < 256; ++k) {
            std::size_t n = tables[j].Length(k);
            std::memcpy(c.slot[k], tables[j].Slot(k), n);
            std::memcpy(c.slot[k] + n, sep, sepLen);
            c.len[k] = static_cast<std::uint8_t>(n + sepLen);
        }
        // A channel shorter than the block's longest still gets its separator, so later columns
        // stay in place.
        std::memcpy(c.slot[kEmpty], sep, sepLen);
        c.len[kEmpty] = static_cast<std::uint8_t>(sepLen);
        m_rowBound += tables[j].MaxLength() + sepLen;
    }
}

char* RowWriter::Reserve(std::size_t bytes) {
    // Whole slots are copied, so up to one slot past the text is touched.
    bytes += kSlot;
    // Growing drops the old text uncopied, since each Compose starts again at the beginning.
    if (bytes > m_capacity) {
        m_text = std::make_unique_for_overwrite<char[]>(bytes);
        m_capacity = bytes;
    }
    return m_text.get();
}

std::size_t RowWriter::Compose(const std::vector<std::vector<std::uint8_t>>& buffers,
                               std::uint32_t* rowIndex) {
    std::size_t rows = 0;
    bool ragged = false;
    for (const auto& b : buffers) rows = std::max(rows, b.size());
    for (const auto& b : buffers) ragged |= b.size() != rows;
    if (rows == 0) return 0;

    char* const begin = Reserve(rows * m_rowBound);
    char* out = begin;
    RowNumber number;
    number.Set(*rowIndex);
    const std::size_t channels = m_cells.size();

    for (std::size_t r = 0; r < rows; ++r) {
        std::memcpy(out, number.text, sizeof number.text);
        out += number.len;
        for (std::size_t j = 0; j < channels; ++j) {
            const auto& buf = buffers[j];
            // There must be a buffer for each table, in the same order; when all lengths agree the
            // bounds test is skipped.
            const std::size_t code = !ragged || r < buf.size() ? buf[r] : kEmpty;
            const Cells& c = m_cells[j];
            std::memcpy(out, c.slot[code], kSlot);
            out += c.len[code];
        }
        ++*rowIndex;
        number.Increment(*rowIndex);
    }
    return static_cast<std::size_t>(out - begin);
}
