#include "python/volts.h"

#include <algorithm>
#include <array>
#include <limits>

#include "conv/formats/table_sharing.h"
#include "conv/csv/value_table.h"

namespace {

// Rows per tile: the tile's output stays in the cache while each column
// writes its stride of it, and each read is a channel's codes of one tile.
constexpr std::size_t kTileBytes = std::size_t{1} << 20;

}  // namespace

template <typename T>
bool FillVolts(const std::vector<WfmChannel>& columns, platform::File& file, std::size_t rows,
               T* out) {
    const std::size_t width = columns.size();
    if (width == 0 || rows == 0) return true;

    // Columns of equal settings share one table, as in the output writers.
    const TableSharing sharing = ShareTables(columns);
    std::vector<std::array<T, 256>> tables(sharing.source.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::array<double, 256> volts = CodeVolts(columns[sharing.source[t]]);
        for (std::size_t k = 0; k < volts.size(); ++k) tables[t][k] = static_cast<T>(volts[k]);
    }

    const T nan = std::numeric_limits<T>::quiet_NaN();
    const std::size_t tile = std::max<std::size_t>(1, kTileBytes / (width * sizeof(T)));
    std::vector<std::uint8_t> codes(std::min(tile, rows));
    for (std::size_t first = 0; first < rows; first += tile) {
        const std::size_t n = std::min(tile, rows - first);
        for (std::size_t j = 0; j < width; ++j) {
            const std::array<T, 256>& table = tables[sharing.tableOfChannel[j]];
            const std::size_t length = columns[j].dataLength;
            const std::size_t have = length > first ? std::min(n, length - first) : std::size_t{0};
            if (have != 0 && file.ReadAt(std::uint64_t{columns[j].dataOffset} + first, codes.data(),
                                         have) != have)
                return false;
            const std::uint8_t* src = codes.data();
            T* dst = out + first * width + j;
            std::size_t r = 0;
            for (; r < have; ++r, dst += width) *dst = table[src[r]];
            for (; r < n; ++r, dst += width) *dst = nan;
        }
    }
    return true;
}

template bool FillVolts<float>(const std::vector<WfmChannel>&, platform::File&, std::size_t,
                               float*);
template bool FillVolts<double>(const std::vector<WfmChannel>&, platform::File&, std::size_t,
                                double*);

void FillTimes(double samplingFrequency, std::size_t rows, double* out) {
    for (std::size_t n = 0; n < rows; ++n) out[n] = static_cast<double>(n) / samplingFrequency;
}
