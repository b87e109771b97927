#include "python/volts.h"

#include <algorithm>
#include <array>
#include <limits>

#include "conv/formats/table_sharing.h"
#include "conv/wfm/float_volts.h"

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
    std::vector<FloatVolts<T>> tables;
    tables.reserve(sharing.source.size());
    for (std::size_t t : sharing.source) tables.push_back(FloatVoltsOf<T>(columns[t]));

    const T nan = std::numeric_limits<T>::quiet_NaN();
    const std::size_t tile = std::max<std::size_t>(1, kTileBytes / (width * sizeof(T)));
    std::vector<std::uint8_t> codes(std::min(tile, rows));
    for (std::size_t first = 0; first < rows; first += tile) {
        const std::size_t n = std::min(tile, rows - first);
        for (std::size_t j = 0; j < width; ++j) {
            const FloatVolts<T>& table = tables[sharing.tableOfChannel[j]];
            const std::size_t length = columns[j].dataLength;
            const std::size_t have = length > first ? std::min(n, length - first) : std::size_t{0};
            if (have != 0 && file.ReadAt(std::uint64_t{columns[j].dataOffset} + first, codes.data(),
                                         have) != have)
                return false;
            FillColumn(table.data(), codes.data(), have, n, nan, out + first * width + j, width);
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
