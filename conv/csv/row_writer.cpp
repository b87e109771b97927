#include "conv/csv/row_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "conv/csv/number_text.h"

namespace {

// The row number's text split in two: the tens (idx / 10, no text for 0) in a
// 16-byte slot that changes once per ten rows, and the last digit written
// alone. Incrementing the whole text in place each row made the next row's
// 16-byte load wait on a one-byte store (a failed store forward); the tens
// stay unchanged, so the copy of them can live in a register.
struct RowTens {
    char text[16];
    std::size_t len;

    void Set(std::uint32_t tens) {
        std::memset(text, '0', sizeof text);
        len = tens == 0 ? 0 : FormatUInt32(tens, text);
    }
    void Increment() {
        std::size_t i = len;
        while (i > 0 && text[i - 1] == '9') text[--i] = '0';
        if (i == 0) {  // all nines (or no tens yet): one digit more
            std::memmove(text + 1, text, len);
            text[0] = '1';
            ++len;
        } else {
            ++text[i - 1];
        }
    }
};

// The last row number before the counter wraps to 0.
constexpr std::uint32_t kLastRow = 0xFFFFFFFFu;

// Channel count 0 means "any": the loops below are instantiated for one to
// four channels, where the compiler keeps every channel's pointers in
// registers and unrolls the cells of a row. Timed rows carry the row's time
// after its number.
template <std::size_t N, bool Ragged, bool Timed = false>
struct Rows {
    template <class Cells>
    static char* Compose(char* out, std::size_t rows, std::uint32_t* rowIndex, std::size_t channels,
                         const std::uint8_t* const* src, const std::size_t* lengths,
                         const Cells* const* cells, std::size_t empty,
                         const TimeText* time = nullptr) {
        constexpr std::size_t kSlot = sizeof cells[0]->slot[0];
        const std::size_t n = N ? N : channels;
        std::uint32_t index = *rowIndex;
        std::optional<TimeRun> times;
        if constexpr (Timed) times.emplace(*time);
        RowTens tens;
        tens.Set(index / 10);
        std::size_t r = 0;
        while (r < rows) {
            // The rows up to the end of this ten, of the block, or of the
            // counter's range.
            const std::uint32_t digit = index % 10;
            std::size_t count = std::min<std::size_t>(10 - digit, rows - r);
            if (index / 10 == kLastRow / 10)
                count = std::min<std::size_t>(count, kLastRow % 10 + 1 - digit);
            char tensText[16];
            std::memcpy(tensText, tens.text, sizeof tensText);
            const std::size_t tensLen = tens.len;
            for (std::size_t k = 0; k < count; ++k, ++r) {
                std::memcpy(out, tensText, sizeof tensText);
                out[tensLen] = static_cast<char>('0' + digit + k);
                out[tensLen + 1] = ',';
                out += tensLen + 2;
                if constexpr (Timed) {
                    // Each text from the one before, with the exact digits
                    // of row / frequency: never by adding a step in floating
                    // point.
                    const std::uint32_t row = index + static_cast<std::uint32_t>(k);
                    out = times->Write(out, row);
                    *out++ = ',';
                }
                for (std::size_t j = 0; j < n; ++j) {
                    const std::size_t code = !Ragged || r < lengths[j] ? src[j][r] : empty;
                    const char* slot = cells[j]->slot[code];
                    std::memcpy(out, slot, kSlot);
                    out += static_cast<std::uint8_t>(slot[kSlot - 1]);
                }
            }
            index += static_cast<std::uint32_t>(count);
            if (index == 0)
                tens.Set(0);  // wrapped around
            else if (index % 10 == 0)
                tens.Increment();
        }
        *rowIndex = index;
        return out;
    }
};

}  // namespace

RowWriter::RowWriter(std::size_t tableCount, const TableSource& source,
                     const std::vector<std::uint32_t>& tableOfColumn) {
    // One set of cells per table with "," after each text; the last column's
    // table gets a second set with "\r\n". Built one table at a time, so only
    // one ValueTable exists at once however many tables there are.
    const std::size_t lastTable = tableOfColumn.empty() ? 0 : tableOfColumn.back();
    m_cells.resize(tableCount + (tableOfColumn.empty() ? 0 : 1));
    std::vector<std::size_t> maxLength(tableCount);
    ValueTable table;
    for (std::size_t t = 0; t < tableCount; ++t) {
        table = ValueTable{};
        source(t, table);
        maxLength[t] = table.MaxLength();
        Fill(m_cells[t], table, ",");
        if (t == lastTable && !tableOfColumn.empty()) Fill(m_cells.back(), table, "\r\n");
    }
    m_rowBound = 11;  // "4294967295,"
    m_columns.resize(tableOfColumn.size());
    for (std::size_t j = 0; j < tableOfColumn.size(); ++j) {
        const bool last = j + 1 == tableOfColumn.size();
        m_columns[j] = last ? &m_cells.back() : &m_cells[tableOfColumn[j]];
        m_rowBound += maxLength[tableOfColumn[j]] + (last ? 2 : 1);
    }
}

void RowWriter::Fill(Cells& c, const ValueTable& table, const char* sep) {
    const std::size_t sepLen = std::strlen(sep);
    std::memset(&c, 0, sizeof c);
    for (std::size_t k = 0; k <= 256; ++k) {
        const std::size_t n = k == kEmpty ? 0 : table.Length(k);
        if (n + sepLen >= kSlot) throw std::length_error("value text too long for its slot");
        if (n) std::memcpy(c.slot[k], table.Slot(k), n);
        std::memcpy(c.slot[k] + n, sep, sepLen);
        c.slot[k][kSlot - 1] = static_cast<char>(n + sepLen);
    }
}

void RowWriter::SetTimeColumn(double frequency) {
    if (!m_time) m_rowBound += TimeText::kMax + 1;
    m_time = std::make_unique<TimeText>(frequency);
}

std::size_t RowWriter::ComposeInto(char* const begin,
                                   const std::vector<std::vector<std::uint8_t>>& buffers,
                                   std::uint32_t* rowIndex, std::size_t first,
                                   std::size_t rows) const {
    const std::size_t channels = m_columns.size();
    if (rows == 0) return 0;

    // Local copies of every channel's pointers: the text is written through a
    // char pointer, which may alias anything, so the loops must not have to
    // reload them from the vectors after every store.
    std::vector<const std::uint8_t*> src(channels);
    std::vector<std::size_t> lengths(channels);
    bool ragged = false;
    for (std::size_t j = 0; j < channels; ++j) {
        const std::size_t size = buffers[j].size();
        src[j] = buffers[j].data() + std::min(first, size);
        lengths[j] = size > first ? size - first : 0;
        ragged |= lengths[j] < rows;
    }
    const Cells* const* cells = m_columns.data();
    auto run = [&](auto rowsOf) {
        return decltype(rowsOf)::Compose(begin, rows, rowIndex, channels, src.data(),
                                         lengths.data(), cells, kEmpty, m_time.get());
    };
    char* end;
    if (m_time) {
        if (ragged) {
            end = run(Rows<0, true, true>{});
        } else {
            switch (channels) {
                case 1:
                    end = run(Rows<1, false, true>{});
                    break;
                case 2:
                    end = run(Rows<2, false, true>{});
                    break;
                case 3:
                    end = run(Rows<3, false, true>{});
                    break;
                case 4:
                    end = run(Rows<4, false, true>{});
                    break;
                default:
                    end = run(Rows<0, false, true>{});
                    break;
            }
        }
    } else if (ragged) {
        end = run(Rows<0, true>{});
    } else {
        switch (channels) {
            case 1:
                end = run(Rows<1, false>{});
                break;
            case 2:
                end = run(Rows<2, false>{});
                break;
            case 3:
                end = run(Rows<3, false>{});
                break;
            case 4:
                end = run(Rows<4, false>{});
                break;
            default:
                end = run(Rows<0, false>{});
                break;
        }
    }
    return static_cast<std::size_t>(end - begin);
}

std::size_t RowWriter::ComposeNumbered(char* const begin,
                                       const std::vector<std::vector<std::uint8_t>>& buffers,
                                       const std::uint32_t* numbers, std::size_t first,
                                       std::size_t rows) const {
    // Picked rows are few against the rows read: one plain loop serves.
    char* out = begin;
    std::optional<TimeRun> times;
    if (m_time) times.emplace(*m_time);
    for (std::size_t r = 0; r < rows; ++r) {
        out += FormatUInt32(numbers[r], out);
        *out++ = ',';
        if (times) {
            out = times->Write(out, numbers[r]);
            *out++ = ',';
        }
        for (std::size_t j = 0; j < m_columns.size(); ++j) {
            const std::size_t at = first + r;
            const std::size_t code = at < buffers[j].size() ? buffers[j][at] : kEmpty;
            const char* slot = m_columns[j]->slot[code];
            std::memcpy(out, slot, kSlot);
            out += static_cast<std::uint8_t>(slot[kSlot - 1]);
        }
    }
    return static_cast<std::size_t>(out - begin);
}

namespace {

// The digits of every number from `from` to `from + count - 1`, all below
// 2^32: the numbers of each length at once.
std::uint64_t DigitsOfRange(std::uint64_t from, std::uint64_t count) {
    std::uint64_t total = 0;
    std::uint64_t low = 1, high = 10;  // the numbers of `digits` digits: [low, high)
    const std::uint64_t end = from + count;
    for (std::uint64_t digits = 1; from < end; ++digits, low = high, high *= 10) {
        if (from >= high) continue;
        const std::uint64_t stop = std::min(end, high);
        total += (stop - std::max(from, low == 1 ? 0 : low)) * digits;
        from = stop;
    }
    return total;
}

// Bytes of the time texts of `rows` rows, row r numbered rowOf(r).
template <class RowOf>
std::uint64_t TimeBytes(const TimeText& time, std::size_t rows, RowOf rowOf) {
    TimeRun run(time);
    char text[TimeText::kMax + 8];
    std::uint64_t total = 0;
    for (std::size_t r = 0; r < rows; ++r)
        total += static_cast<std::uint64_t>(run.Write(text, rowOf(r)) - text);
    return total;
}

}  // namespace

std::uint64_t RowWriter::CellBytes(const std::vector<std::vector<std::uint8_t>>& buffers,
                                   std::size_t first, std::size_t rows) const {
    std::uint64_t total = 0;
    for (std::size_t j = 0; j < m_columns.size(); ++j) {
        const std::vector<std::uint8_t>& codes = buffers[j];
        const std::size_t have =
            codes.size() > first ? std::min(rows, codes.size() - first) : std::size_t{0};
        // The histogram of the column's codes: each code's cell has its length.
        std::uint64_t count[256] = {};
        const std::uint8_t* src = codes.data() + std::min(first, codes.size());
        for (std::size_t r = 0; r < have; ++r) ++count[src[r]];
        const Cells& cells = *m_columns[j];
        for (std::size_t k = 0; k < 256; ++k)
            total += count[k] * static_cast<std::uint8_t>(cells.slot[k][kSlot - 1]);
        total += (rows - have) * static_cast<std::uint8_t>(cells.slot[kEmpty][kSlot - 1]);
    }
    return total;
}

std::uint64_t RowWriter::BytesOf(const std::vector<std::vector<std::uint8_t>>& buffers,
                                 std::uint32_t index, std::size_t first, std::size_t rows) const {
    if (rows == 0) return 0;
    // The row numbers wrap to 0 after 2^32 - 1, as ComposeInto's do.
    const std::uint64_t beforeWrap = std::min<std::uint64_t>(rows, (kLastRow - index) + 1ull);
    std::uint64_t total = DigitsOfRange(index, beforeWrap) + DigitsOfRange(0, rows - beforeWrap);
    total += rows;  // the comma after each number
    if (m_time) {
        total += TimeBytes(*m_time, rows, [index](std::size_t r) {
            return index + static_cast<std::uint32_t>(r);
        });
        total += rows;
    }
    return total + CellBytes(buffers, first, rows);
}

std::uint64_t RowWriter::BytesOfNumbered(const std::vector<std::vector<std::uint8_t>>& buffers,
                                         const std::uint32_t* numbers, std::size_t first,
                                         std::size_t rows) const {
    std::uint64_t total = rows;  // the comma after each number
    char text[16];
    for (std::size_t r = 0; r < rows; ++r) total += FormatUInt32(numbers[r], text);
    if (m_time) {
        total += TimeBytes(*m_time, rows, [numbers](std::size_t r) { return numbers[r]; });
        total += rows;
    }
    return total + CellBytes(buffers, first, rows);
}
