/*
 * Rounds the block size down, so block 100 also takes the remainder: of 250 bytes, blocks take 2
 * each and the last, from offset 198, takes 52.
 */
#include "conv/job/block_plan.h"

BlockPlan BlockPlan::For(std::uint32_t longest) {
    BlockPlan plan;
    plan.longest = longest;
    plan.blockSize = longest / kBlocks;
    // With 30 bytes, blocks 1 to 30 take one each and the others none.
    if (plan.blockSize == 0) {
        plan.blockSize = 1;
        plan.remainder = 0;
    } else {
        plan.remainder = longest % kBlocks;
    }
    return plan;
}

std::uint32_t BlockPlan::BytesIn(std::uint32_t block, std::uint32_t length) const {
    std::uint64_t off = static_cast<std::uint64_t>(block - 1) * blockSize;
    if (off >= length) return 0;
    std::uint32_t left = length - static_cast<std::uint32_t>(off);
    if (block == kBlocks) return left;
    return blockSize < left ? blockSize : left;
}
