// Channels with the same vertical scale and offset have the same 256 values,
// so they share one table: a capture of many records costs what its distinct
// settings need, not what its record count would.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/wfm/wfm_format.h"

struct TableSharing {
    std::vector<std::size_t> source;            // per table: a channel record it is made from
    std::vector<std::uint32_t> tableOfChannel;  // per channel record: its table
};

// Tables are numbered in the order their first channel appears. Settings are
// compared bit for bit, so 0.0 and -0.0 (or two NaNs) keep tables of their own.
TableSharing ShareTables(const std::vector<WfmChannel>& channels);
