/*
 * Turns the raw bytes of a header or channel record into its struct, field by field at fixed
 * offsets, and answers questions about the decoded values. The decoders check nothing: the caller
 * supplies 424 or 120 readable bytes, and counts, lengths and offsets come out just as the file
 * holds them. No function keeps state between calls.
 */
#include "conv/wfm/wfm_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian decoding from shifts, so the host's byte order never matters.
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit. Bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(U32(p));
}
double F64(const std::uint8_t* p) {
    // The low word comes first. The high word must be 64 bits wide before it is shifted by 32.
    std::uint64_t bits = static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4))
                                                                  << 32;
    double d;
    // Copies the bit pattern unchanged, where a cast would convert the integer's value.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The length comes from the field's declared size. No NUL is added, so a full slot is unterminated
// and must be read through SlotText.
template <std::size_t N>
void Slot(char (&slot)[N], const std::uint8_t* p) {
    std::memcpy(slot, p, N);
}

// N follows the word list, so a word added to a list is accepted without another change.
template <std::size_t N>
const char* Word(const char* const (&words)[N], std::int32_t v) {
    return v >= 0 && static_cast<std::size_t>(v) < N ? words[v] : nullptr;
}

}  // namespace

void DecodeWfmHeader(const std::uint8_t* b, WfmHeader& h) {
    std::memcpy(h.magic, b, 4);
    Slot(h.deviceName, b + 4);
    Slot(h.firmwareVersion, b + 68);
    Slot(h.dataFormat, b + 196);
    h.horizontalDivision = F64(b + 240);
    h.horizontalOffset = F64(b + 248);
    h.dataStartTime = F64(b + 256);
    h.acquisitionMode = I32(b + 264);
    std::memcpy(h.reserved1, b + 268, 4);
    h.samplingFrequency = F64(b + 272);
    h.triggerMode = I32(b + 280);
    h.triggerSource = I32(b + 284);
    Slot(h.triggerType, b + 288);
    h.channelCount = I32(b + 352);
    std::memcpy(h.reserved2, b + 356, sizeof h.reserved2);
}

void DecodeWfmChannel(const std::uint8_t* b, WfmChannel& c) {
    c.channelIndex = I32(b);
    c.coupleMode = I32(b + 4);
    c.bandwidthLimit = I32(b + 8);
    c.probeType = I32(b + 12);
    c.reversed = I32(b + 16);
    std::memcpy(c.reserved1, b + 20, 4);
    c.probeAttenuation = F64(b + 24);
    c.verticalDivision = F64(b + 32);
    c.verticalOffset = F64(b + 40);
    c.dataLength = U32(b + 48);
    c.dataOffset = U32(b + 52);
    std::memcpy(c.reserved2, b + 56, sizeof c.reserved2);
}

const char* AcquisitionModeWord(std::int32_t v) {
    static const char* const words[] = {"Norm", "Peak", "Avg", "H-Res"};
    return Word(words, v);
}
const char* TriggerModeWord(std::int32_t v) {
    static const char* const words[] = {"Auto", "Normal"};
    return Word(words, v);
}
const char* TriggerSourceWord(std::int32_t v) {
    static const char* const words[] = {"CH1", "CH2", "CH3", "CH4"};
    return Word(words, v);
}
const char* CoupleModeWord(std::int32_t v) {
    static const char* const words[] = {"DC", "AC", "GND"};
    return Word(words, v);
}
const char* BandwidthLimitWord(std::int32_t v) {
    static const char* const words[] = {"Off", "20Mhz"};
    return Word(words, v);
}
const char* ProbeTypeWord(std::int32_t v) {
    static const char* const words[] = {"Voltage", "Current"};
    return Word(words, v);
}
const char* ReversedWord(std::int32_t v) {
    static const char* const words[] = {"Off", "On"};
    return Word(words, v);
}

std::string ChannelName(const WfmChannel& channel) {
    // Widened before adding 1, since an index of 2147483647 would overflow 32 bits.
    return "CH" + std::to_string(static_cast<std::int64_t>(channel.channelIndex) + 1);
}

std::uint32_t RowCount(const std::vector<WfmChannel>& channels) {
    // Starting from 0 makes an empty list give 0 rows; lengths 1000, 0 and 2500 give 2500.
    std::uint32_t longest = 0;
    for (const WfmChannel& channel : channels) longest = std::max(longest, channel.dataLength);
    return longest;
}

bool RunsPastEnd(const WfmChannel& channel, std::uint64_t size) {
    // Summed in 64 bits: offset 4294967295 plus length 2 would wrap to 1 and seem to fit. Samples
    // ending exactly at the end pass: 544 + 1000 in 1544 bytes.
    return channel.dataLength > 0 && std::uint64_t{channel.dataOffset} + channel.dataLength > size;
}
