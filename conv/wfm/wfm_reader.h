// Reads and checks the header and channel records at the start of a waveform file.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

// Reads from the file's current position (its start). Returns 0 when the header
// or a channel record is cut short or channelCount <= 0, -1 when the magic is
// not "WFM\0" (tested after the channel count), otherwise the bytes consumed,
// 424 + 120 * channelCount, with that many records appended to `channels`.
std::int32_t ReadWfmHeader(platform::File& file, WfmHeader& header,
                           std::vector<WfmChannel>& channels);
