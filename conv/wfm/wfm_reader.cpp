#include "conv/wfm/wfm_reader.h"

#include <cstring>

std::int32_t ReadWfmHeader(platform::File& file, WfmHeader& header,
                           std::vector<WfmChannel>& channels) {
    std::uint8_t bytes[kWfmHeaderSize];
    if (file.Read(bytes, kWfmHeaderSize) < kWfmHeaderSize) return 0;
    DecodeWfmHeader(bytes, header);

    // The channel count is tested before the magic.
    if (header.channelCount <= 0) return 0;
    if (std::memcmp(header.magic, "WFM\0", 4) != 0) return -1;

    // Records are appended as they arrive; a huge count in a short file ends at
    // the first short read, so nothing is reserved for it up front.
    for (std::int32_t i = 0; i < header.channelCount; ++i) {
        if (file.Read(bytes, kWfmChannelSize) < kWfmChannelSize) return 0;
        WfmChannel channel;
        DecodeWfmChannel(bytes, channel);
        channels.push_back(channel);
    }
    // Fits: a count this large was read in full, so 424 + 120 * count bytes
    // exist; the sum is computed in 64 bits and saturated for safety.
    std::int64_t consumed = static_cast<std::int64_t>(kWfmHeaderSize) +
                            static_cast<std::int64_t>(kWfmChannelSize) * header.channelCount;
    return consumed > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(consumed);
}
