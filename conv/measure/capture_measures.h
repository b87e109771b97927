// The measurements of a capture's chosen channels over a chosen window of
// rows, as every front end asks for them (wfm2csv --measure, the Python
// module, the page): the window chosen as --from and --to choose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/measure/channel_measures.h"
#include "conv/wfm/row_choice.h"
#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

struct NamedMeasures {
    std::string channel;  // ChannelName of the record
    ChannelMeasures measures;
};

// The window `choice` makes of a capture of `rows` rows sampled at
// `frequency` (its every and peaks are not looked at: every row of the
// window is measured). kConvRowsOutside or kConvNoSampleTime as PlanRows
// gives them.
ConvStatus MeasureWindow(const RowChoice& choice, std::uint32_t rows, double frequency,
                         std::uint32_t& first, std::uint32_t& end);

// Measures rows [first, end) of channels[records[i]] for each i, in that
// order, reading `file`. kConvReadShort when a read came back short.
ConvStatus MeasureCapture(platform::File& file, const WfmHeader& header,
                          const std::vector<WfmChannel>& channels,
                          const std::vector<std::size_t>& records, std::uint32_t first,
                          std::uint32_t end, std::vector<NamedMeasures>& out);

// The same, the channels measured on up to `threads` threads at once, each
// reading the file at `path` (UTF-8) through a handle of its own (a handle's
// reads at a position are not safe to share on every system). A channel
// whose thread could not start or open the file is measured through `file`
// after the others.
ConvStatus MeasureCaptureAtOnce(const std::string& path, platform::File& file,
                                const WfmHeader& header, const std::vector<WfmChannel>& channels,
                                const std::vector<std::size_t>& records, std::uint32_t first,
                                std::uint32_t end, unsigned threads,
                                std::vector<NamedMeasures>& out);
