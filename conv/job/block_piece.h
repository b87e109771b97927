// Reading a block's samples a piece at a time: the same rows of every
// channel, so that however many channels share however long a block, the
// buffers stay small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conv/conv_status.h"
#include "conv/formats/format_module.h"
#include "conv/job/block_plan.h"
#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

// Rows of one piece: `pieceBytes` over the channels, at least one row.
std::size_t PieceRows(std::size_t pieceBytes, std::size_t channels);

// Reads rows [first, first + piece) of block `block` of each channel into
// `buffers` (one a channel; none for a channel that ends before `first`).
// `into` is the block's first row in the channels' records. kConvReadShort
// when the file holds fewer bytes than a record claims.
ConvStatus ReadBlockPiece(platform::File& src, const std::vector<WfmChannel>& channels,
                          const std::vector<std::uint32_t>& lengths, const BlockPlan& plan,
                          std::uint32_t block, std::uint64_t into, std::size_t first,
                          std::size_t piece, SampleCodes& buffers);
