// Sample codes as frames of little-endian IEEE float32 volts: one frame per
// row, one value per channel in record order. Each value is the float32 of the
// double that CodeVolts gives (the double the CSV cell prints); a channel past
// its end gives the padding value. Shared by the binary array formats.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "conv/out/output_writer.h"
#include "conv/wfm_format.h"

class FloatFrames {
  public:
    FloatFrames(const std::vector<WfmChannel>& channels, float padding);

    // Composes the frames of `codes` and hands them to `put` in pieces of a
    // few MiB (whole frames). False as soon as `put` fails.
    template <typename Put>
    bool Write(const SampleCodes& codes, Put put) {
        std::size_t rows = 0;
        for (const auto& c : codes) rows = std::max(rows, c.size());
        for (std::size_t first = 0; first < rows; first += m_piece) {
            const std::size_t n = std::min(m_piece, rows - first);
            Compose(codes, first, n);
            if (!put(m_frames.get(), n * m_columns.size() * sizeof(std::uint32_t))) return false;
        }
        return true;
    }

  private:
    // Entries 0 to 255 the codes' float bits in file byte order, 256 the padding.
    using Table = std::array<std::uint32_t, 257>;

    void Compose(const SampleCodes& codes, std::size_t first, std::size_t rows);

    std::vector<Table> m_tables;          // one per distinct scale and offset
    std::vector<const Table*> m_columns;  // per channel record
    std::size_t m_piece = 1;              // frames per piece
    std::unique_ptr<std::uint32_t[]> m_frames;
};
