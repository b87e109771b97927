// How a conversion splits the channels' sample bytes into 100 blocks.
#pragma once

#include <cstdint>

struct BlockPlan {
    static constexpr std::uint32_t kBlocks = 100;
    std::uint32_t longest = 0;    // L, the largest dataLength
    std::uint32_t blockSize = 1;  // L / 100, at least 1
    std::uint32_t remainder = 0;  // L mod 100 (0 when L < 100)

    static BlockPlan For(std::uint32_t longest);
    // Offset within a channel of block `block` (1-based).
    std::uint32_t Offset(std::uint32_t block) const { return (block - 1) * blockSize; }
    // Bytes a channel of `length` bytes contributes to block `block` (1-based):
    // the block size, what is left of it, or in block 100 everything left.
    std::uint32_t BytesIn(std::uint32_t block, std::uint32_t length) const;
};
