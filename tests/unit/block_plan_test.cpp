/*
 * Checks how a plan splits a channel's bytes over 100 blocks, numbered from 1. The longest channel
 * sets the block size and the remainder, and the last block takes the remainder on top. Shorter
 * channels follow the same offsets and stop at their own length.
 */
#include "conv/job/block_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bytes read per block for each channel length.
std::vector<std::uint32_t> Reads(const BlockPlan& plan, std::uint32_t length) {
    std::vector<std::uint32_t> out;
    // Block b lands at index b - 1, so index 99 is the last block.
    for (std::uint32_t b = 1; b <= BlockPlan::kBlocks; ++b) out.push_back(plan.BytesIn(b, length));
    return out;
}

TEST(BlockPlan, WorkedExampleOfThreeChannels) {
    // 250 bytes over 100 blocks give 2 each and 50 left over. The last block starts at 99 * 2 =
    // 198, so it reads 52 bytes of the 250, 47 of the 245 and none of the 150, which ended with
    // block 75.
    const BlockPlan plan = BlockPlan::For(250);
    EXPECT_EQ(plan.blockSize, 2u);
    EXPECT_EQ(plan.remainder, 50u);

    auto a = Reads(plan, 250), b = Reads(plan, 245), c = Reads(plan, 150);
    for (std::uint32_t i = 0; i < 99; ++i) {
        EXPECT_EQ(a[i], 2u) << i;
        EXPECT_EQ(b[i], 2u) << i;
        EXPECT_EQ(c[i], i < 75 ? 2u : 0u) << i;
    }
    EXPECT_EQ(a[99], 52u);
    EXPECT_EQ(b[99], 47u);
    EXPECT_EQ(c[99], 0u);
    // Each channel is read exactly once, never past its own length.
    for (auto [reads, len] : {std::pair{a, 250u}, {b, 245u}, {c, 150u}}) {
        std::uint32_t sum = 0;
        for (std::uint32_t b2 = 1; b2 <= 100; ++b2) {
            // The offset is checked only where something is read; past a channel's end the sum
            // stands still while the blocks go on.
            if (reads[b2 - 1]) {
                EXPECT_EQ(plan.Offset(b2), sum);
            }
            sum += reads[b2 - 1];
        }
        EXPECT_EQ(sum, len);
    }
}

// Below 100 bytes the division would give a block size of 0; it is 1 instead, with no remainder,
// and the blocks past the length stay empty. For 199 the last block reads 1 + 99 = 100.
TEST(BlockPlan, ShortAndEvenLengths) {
    struct Case {
        std::uint32_t longest, blockSize, remainder, lastBlockBytes, blocksWithData;
    } cases[] = {
        {50, 1, 0, 0, 50},          // fewer than 100 bytes: one byte a block
        {10000, 100, 0, 100, 100},  // no remainder: the last block reads a full block
        {0, 1, 0, 0, 0},            // nothing at all
        {100, 1, 0, 1, 100},
        {199, 1, 99, 100, 100},
        {0xFFFFFFFFu, 42949672, 95, 42949767, 100},
    };
    for (const Case& c : cases) {
        const BlockPlan plan = BlockPlan::For(c.longest);
        EXPECT_EQ(plan.blockSize, c.blockSize) << c.longest;
        EXPECT_EQ(plan.remainder, c.remainder) << c.longest;
        EXPECT_EQ(plan.BytesIn(100, c.longest), c.lastBlockBytes) << c.longest;
        std::uint32_t withData = 0;
        // 64 bits, so that reading too much at the longest length of 0xFFFFFFFF cannot wrap round
        // to a matching total.
        std::uint64_t total = 0;
        for (std::uint32_t b = 1; b <= 100; ++b) {
            withData += plan.BytesIn(b, c.longest) > 0;
            total += plan.BytesIn(b, c.longest);
        }
        EXPECT_EQ(withData, c.blocksWithData) << c.longest;
        EXPECT_EQ(total, c.longest);
    }
}

}  // namespace
