// The waveform file's records: a 424-byte header, then one 120-byte record per
// channel. All numbers are little-endian; the records are filled from the
// bytes at their offsets by the reader, independent of the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kWfmHeaderSize = 424;
constexpr std::size_t kWfmChannelSize = 120;

struct WfmHeader {
    char magic[4];              // "WFM\0"
    char deviceName[64];        // text slot
    char firmwareVersion[128];  // text slot
    char dataFormat[44];        // text slot
    double horizontalDivision;  // s/div
    double horizontalOffset;    // s
    double dataStartTime;
    std::int32_t acquisitionMode;
    std::uint8_t reserved1[4];
    double samplingFrequency;  // Sa/s
    std::int32_t triggerMode;
    std::int32_t triggerSource;
    char triggerType[64];  // text slot
    std::int32_t channelCount;
    std::uint8_t reserved2[68];
};

struct WfmChannel {
    std::int32_t channelIndex;  // 0 is channel 1
    std::int32_t coupleMode;
    std::int32_t bandwidthLimit;
    std::int32_t probeType;
    std::int32_t reversed;
    std::uint8_t reserved1[4];
    double probeAttenuation;
    double verticalDivision;  // V/div
    double verticalOffset;    // V
    std::uint32_t dataLength;
    std::uint32_t dataOffset;
    std::uint8_t reserved2[64];
};

// The layout is the file's; a compiler that pads differently must fail here.
static_assert(sizeof(WfmHeader) == kWfmHeaderSize);
static_assert(offsetof(WfmHeader, deviceName) == 4);
static_assert(offsetof(WfmHeader, firmwareVersion) == 68);
static_assert(offsetof(WfmHeader, dataFormat) == 196);
static_assert(offsetof(WfmHeader, horizontalDivision) == 240);
static_assert(offsetof(WfmHeader, horizontalOffset) == 248);
static_assert(offsetof(WfmHeader, dataStartTime) == 256);
static_assert(offsetof(WfmHeader, acquisitionMode) == 264);
static_assert(offsetof(WfmHeader, samplingFrequency) == 272);
static_assert(offsetof(WfmHeader, triggerMode) == 280);
static_assert(offsetof(WfmHeader, triggerSource) == 284);
static_assert(offsetof(WfmHeader, triggerType) == 288);
static_assert(offsetof(WfmHeader, channelCount) == 352);
static_assert(sizeof(WfmChannel) == kWfmChannelSize);
static_assert(offsetof(WfmChannel, channelIndex) == 0);
static_assert(offsetof(WfmChannel, coupleMode) == 4);
static_assert(offsetof(WfmChannel, bandwidthLimit) == 8);
static_assert(offsetof(WfmChannel, probeType) == 12);
static_assert(offsetof(WfmChannel, reversed) == 16);
static_assert(offsetof(WfmChannel, probeAttenuation) == 24);
static_assert(offsetof(WfmChannel, verticalDivision) == 32);
static_assert(offsetof(WfmChannel, verticalOffset) == 40);
static_assert(offsetof(WfmChannel, dataLength) == 48);
static_assert(offsetof(WfmChannel, dataOffset) == 52);

// Decodes the records from file bytes (little-endian, whatever the host).
void DecodeWfmHeader(const std::uint8_t* bytes, WfmHeader& header);
void DecodeWfmChannel(const std::uint8_t* bytes, WfmChannel& channel);

// A text slot's text: up to its first NUL, or the whole slot when it has none.
template <std::size_t N>
std::string_view SlotText(const char (&slot)[N]) {
    std::size_t n = 0;
    while (n < N && slot[n] != '\0') ++n;
    return {slot, n};
}

// A record's name, as the data rows' heading and every description show it:
// "CH" and channelIndex + 1.
std::string ChannelName(const WfmChannel& channel);
// The capture's row count: its longest channel's length, whichever channels
// are written.
std::uint32_t RowCount(const std::vector<WfmChannel>& channels);
// True when the channel's samples run past the end of a file of `size` bytes
// (an empty channel may name any offset: it points nowhere).
bool RunsPastEnd(const WfmChannel& channel, std::uint64_t size);

// The words of the enumerated fields; nullptr for a value outside the list.
const char* AcquisitionModeWord(std::int32_t v);
const char* TriggerModeWord(std::int32_t v);
const char* TriggerSourceWord(std::int32_t v);
const char* CoupleModeWord(std::int32_t v);
const char* BandwidthLimitWord(std::int32_t v);
const char* ProbeTypeWord(std::int32_t v);
const char* ReversedWord(std::int32_t v);
