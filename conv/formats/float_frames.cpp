/*
 * Converts codes to floats by table lookup. The constructor prepares a table of file-order bit
 * patterns for each distinct conversion, points every channel at its table and fixes the piece
 * size; Compose then fills a piece column by column, stepping one frame width at a time. After
 * construction nothing here changes, which lets several pieces be composed at once.
 */
#include "conv/formats/float_frames.h"

#include <algorithm>
#include <bit>

#include "conv/bit_copy.h"
#include "conv/formats/table_sharing.h"
#include "conv/wfm/float_volts.h"

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// One past the largest code, so no sample byte can select it.
constexpr std::size_t kPadding = 256;

// The value's bits laid out as the file stores them (little-endian) when
// read back as a host integer.
template <class Bits, class T>
Bits FileOrder(T value) {
    const auto bits = BitCopy<Bits>(value);
    if constexpr (std::endian::native == std::endian::little) {
        return bits;
    } else {
        Bits swapped = 0;
        // Byte i moves to the mirrored place: 0x11223344 becomes 0x44332211.
        for (std::size_t i = 0; i < sizeof(Bits); ++i)
            swapped |= ((bits >> (8 * i)) & 0xFF) << (8 * (sizeof(Bits) - 1 - i));
        return swapped;
    }
}

}  // namespace

template <class T>
Frames<T>::Frames(const std::vector<WfmChannel>& channels, T padding, double timeFrequency)
    : m_timed(timeFrequency > 0), m_frequency(timeFrequency) {
    const TableSharing sharing = ShareTables(channels);
    m_tables.resize(sharing.source.size());
    for (std::size_t t = 0; t < m_tables.size(); ++t) {
        const FloatVolts<T> volts = FloatVoltsOf<T>(channels[sharing.source[t]]);
        for (std::size_t k = 0; k < volts.size(); ++k) m_tables[t][k] = FileOrder<Bits>(volts[k]);
        m_tables[t][kPadding] = FileOrder<Bits>(padding);
    }
    // m_tables has its final size by now; resizing it later would leave these pointers dangling.
    m_columns.resize(channels.size());
    for (std::size_t j = 0; j < channels.size(); ++j)
        m_columns[j] = &m_tables[sharing.tableOfChannel[j]];
    const std::size_t width = channels.size() + (m_timed ? 1 : 0);
    // Counting at least one value avoids dividing by zero when there are no columns. Four float
    // channels with a time take 20 bytes, giving 52428 frames a piece.
    const std::size_t frameBytes = std::max<std::size_t>(1, width) * sizeof(Bits);
    m_piece = std::max<std::size_t>(1, kPieceBytes / frameBytes);
}

template <class T>
void Frames<T>::Compose(Bits* frames, const SampleCodes& codes, std::size_t first, std::size_t rows,
                        const RowNumbers& numbers) const {
    const std::size_t time = m_timed ? 1 : 0;
    const std::size_t width = m_columns.size() + time;
    if (m_timed) {
        // From the row number each time, never by adding a step: no drift.
        Bits* out = frames;
        // Divides in double and narrows only the result, so a float time is rounded from the
        // double quotient.
        const auto timeOf = [this](std::uint64_t row) {
            return FileOrder<Bits>(static_cast<T>(static_cast<double>(row) / m_frequency));
        };
        if (numbers.list) {
            for (std::size_t r = 0; r < rows; ++r, out += width)
                *out = timeOf((*numbers.list)[first + r]);
        } else {
            for (std::size_t r = 0; r < rows; ++r, out += width)
                *out = timeOf(numbers.first + first + r);
        }
    }
    // Channel by channel: each column's table stays in the cache, and a
    // channel's bytes are read in order.
    for (std::size_t j = 0; j < m_columns.size(); ++j) {
        const Table& table = *m_columns[j];
        const std::vector<std::uint8_t>& c = codes[j];
        // Testing the size first keeps the subtraction from wrapping. With 1000 codes, `first` 900
        // and 200 rows, 100 values are volts and 100 padding.
        const std::size_t have = c.size() > first ? std::min(rows, c.size() - first) : 0;
        const std::uint8_t* src = c.data() + std::min(first, c.size());
        FillColumn(table.data(), src, have, rows, table[kPadding], frames + time + j, width);
    }
}

// The member bodies live in this file, so other files link against these two instantiations.
template class Frames<float>;
template class Frames<double>;
