/*
 * Sizes pieces to a byte budget shared by the channels, then fills one buffer per channel with the
 * same rows of a block.
 */
#include "conv/job/block_piece.h"

#include <algorithm>

std::size_t PieceRows(std::size_t pieceBytes, std::size_t channels) {
    // The inner minimum avoids dividing by zero channels; the outer one keeps a loop stepping by
    // the result moving.
    return std::max<std::size_t>(1, pieceBytes / std::max<std::size_t>(1, channels));
}

ConvStatus ReadBlockPiece(platform::File& src, const std::vector<WfmChannel>& channels,
                          const std::vector<std::uint32_t>& lengths, const BlockPlan& plan,
                          std::uint32_t block, std::uint64_t into, std::size_t first,
                          std::size_t piece, SampleCodes& buffers) {
    for (std::size_t j = 0; j < channels.size(); ++j) {
        const std::uint32_t n = plan.BytesIn(block, lengths[j]);
        std::vector<std::uint8_t>& buf = buffers[j];
        buf.clear();
        // Leaves the cleared buffer empty and keeps the subtraction below from wrapping. With n
        // 10, first 8 and piece 4, 2 bytes are read.
        if (n <= first) continue;
        const std::size_t count = std::min<std::size_t>(piece, n - first);
        buf.resize(count);
        // 64-bit positions: an offset past 4 GiB must not wrap to the header.
        if (src.ReadAt(channels[j].dataOffset + into + first, buf.data(), count) != count)
            return kConvReadShort;
    }
    return kConvOk;
}
