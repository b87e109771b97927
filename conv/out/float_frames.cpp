/*
 * Turns sample codes into float frames by table lookup. The constructor does all the arithmetic,
 * converting each of the 256 possible codes to file-order float bits per distinct scaling, so
 * composing only copies 32-bit words. Write then calls Compose piece by piece, and each call
 * overwrites the one frame buffer that the previous piece used.
 */
#include "conv/out/float_frames.h"

#include <algorithm>
#include <bit>

#include "conv/out/table_sharing.h"
#include "conv/value_table.h"

namespace {

constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
constexpr std::size_t kPadding = 256;

// The float's bits laid out as the file stores them (little-endian) when read
// back as a host uint32.
std::uint32_t FileOrder(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if constexpr (std::endian::native == std::endian::little) {
        return bits;
    } else {
        return (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
    }
}

}  // namespace

FloatFrames::FloatFrames(const std::vector<WfmChannel>& channels, float padding) {
    const TableSharing sharing = ShareTables(channels);
    m_tables.resize(sharing.source.size());
    for (std::size_t t = 0; t < m_tables.size(); ++t) {
        const std::array<double, 256> volts = CodeVolts(channels[sharing.source[t]]);
        for (std::size_t k = 0; k < volts.size(); ++k)
            m_tables[t][k] = FileOrder(static_cast<float>(volts[k]));
        m_tables[t][kPadding] = FileOrder(padding);
    }
    m_columns.resize(channels.size());
    // These pointers reach into m_tables, so it must have its final size before this loop and must
    // not be resized later.
    for (std::size_t j = 0; j < channels.size(); ++j)
        m_columns[j] = &m_tables[sharing.tableOfChannel[j]];
    // Counting at least one channel keeps the division below defined for an empty list. Three
    // channels give 12-byte frames and 349525 frames per piece.
    const std::size_t frameBytes = std::max<std::size_t>(1, channels.size()) * 4;
    m_piece = std::max<std::size_t>(1, kPieceBytes / frameBytes);
}

void FloatFrames::Compose(const SampleCodes& codes, std::size_t first, std::size_t rows) {
    const std::size_t channels = m_columns.size();
    if (!m_frames) m_frames = std::make_unique_for_overwrite<std::uint32_t[]>(m_piece * channels);
    // Channel by channel: each column's table stays in the cache, and a
    // channel's bytes are read in order.
    for (std::size_t j = 0; j < channels; ++j) {
        const Table& table = *m_columns[j];
        const std::vector<std::uint8_t>& c = codes[j];
        // A channel of 10 codes with first 8 and rows 4 has 2 left, so two paddings follow. The
        // comparison keeps the unsigned subtraction from wrapping.
        const std::size_t have = c.size() > first ? std::min(rows, c.size() - first) : 0;
        const std::uint8_t* src = c.data() + std::min(first, c.size());
        std::uint32_t* out = m_frames.get() + j;
        std::size_t r = 0;
        for (; r < have; ++r, out += channels) *out = table[src[r]];
        for (; r < rows; ++r, out += channels) *out = table[kPadding];
    }
}
