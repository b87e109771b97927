// Sample codes as frames of little-endian IEEE floats (float32 or float64)
// in volts: one frame per row, one value per channel in output order, after
// an optional first value that is the row's sample time. Each value is the
// float of the double that CodeVolts gives (the double the CSV cell prints);
// a channel past its end gives the padding value. Shared by the binary array
// formats.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "conv/formats/format_module.h"
#include "conv/wfm/wfm_format.h"

template <class T>
class Frames {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

  public:
    // With a `timeFrequency` above 0, each frame starts with the time of its
    // row, row / timeFrequency seconds, computed afresh for every row.
    Frames(const std::vector<WfmChannel>& channels, T padding, double timeFrequency = 0);

    // Hands the next `rows` frames of `codes` over in pieces of about a MiB
    // (whole frames), each composed wherever the sink composes it; a time
    // is that of the row's number in `numbers`.
    void Write(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers, Pieces& out) {
        const std::size_t width = m_columns.size() + (m_timed ? 1 : 0);
        for (std::size_t first = 0; first < rows; first += m_piece) {
            const std::size_t n = std::min(m_piece, rows - first);
            out.Compose(n * width * sizeof(Bits),
                        [this, &codes, first, n, numbers, width](char* bytes) {
                            // The sink's buffers come from new[]: aligned for any scalar.
                            Compose(reinterpret_cast<Bits*>(bytes), codes, first, n, numbers);
                            return n * width * sizeof(Bits);
                        });
        }
    }

  private:
    using Bits = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
    // Entries 0 to 255 the codes' float bits in file byte order, 256 the padding.
    using Table = std::array<Bits, 257>;

    // Frames of rows first .. first + rows of `codes`, numbered by
    // `numbers`. Reads nothing that changes: lanes compose at once.
    void Compose(Bits* frames, const SampleCodes& codes, std::size_t first, std::size_t rows,
                 const RowNumbers& numbers) const;

    std::vector<Table> m_tables;          // one per distinct scale and offset
    std::vector<const Table*> m_columns;  // per channel
    bool m_timed = false;
    double m_frequency = 0;
    std::size_t m_piece = 1;  // frames per piece
};

using FloatFrames = Frames<float>;
