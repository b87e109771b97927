// Fuzz target: ReadWfmHeader over arbitrary bytes, read through a real file.
// Besides surviving, the reader must agree with a plain model of the format:
// the result, how many records it kept, and the fields it decoded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conv/wfm/wfm_format.h"
#include "conv/wfm/wfm_reader.h"
#include "platform/file.h"
#include "tests/fuzz/scratch_dir.h"

namespace {

struct Expected {
    // What ReadWfmHeader must return: -1 for a wrong magic, 0 for a file that is too short or has
    // no positive channel count, otherwise the offset just past the last channel record.
    std::int32_t result;
    // Channel records the reader must leave in its list, which can be above 0 even when the result
    // is 0.
    std::size_t records;
};

// The format's rules, written out independently of the reader.
Expected Model(const std::uint8_t* data, std::size_t size) {
    // The order of these checks is part of what is tested: the count is judged before the magic,
    // so a full-size header with both wrong gives 0, not -1. The size check comes first because
    // the reads at 352 and of the magic need the bytes to be there.
    if (size < kWfmHeaderSize) return {0, 0};
    const std::int32_t count = fuzz::I32At(data, 352);
    if (count <= 0) return {0, 0};
    if (std::memcmp(data, "WFM\0", 4) != 0) return {-1, 0};
    // Cannot wrap, as size is at least kWfmHeaderSize here. The division drops a partial record: a
    // count of 3 with bytes for two and a half records gives {0, 2}.
    const std::size_t whole = (size - kWfmHeaderSize) / kWfmChannelSize;
    if (whole < static_cast<std::size_t>(count)) return {0, whole};
    return {static_cast<std::int32_t>(kWfmHeaderSize +
                                      kWfmChannelSize * static_cast<std::size_t>(count)),
            static_cast<std::size_t>(count)};
}

// N comes from the array type, so the whole slot is compared, including whatever follows a
// terminating NUL in it. The caller must have at + N bytes in data.
template <std::size_t N>
bool SlotIs(const char (&slot)[N], const std::uint8_t* data, std::size_t at) {
    return std::memcmp(slot, data + at, N) == 0;
}

// Needs at least kWfmHeaderSize bytes at d.
void CheckHeader(const WfmHeader& h, const std::uint8_t* d) {
    if (!SlotIs(h.magic, d, 0) || !SlotIs(h.deviceName, d, 4) ||
        !SlotIs(h.firmwareVersion, d, 68) || !SlotIs(h.dataFormat, d, 196) ||
        !SlotIs(h.triggerType, d, 288))
        fuzz::Finding("header texts differ from the file's bytes");
    if (h.acquisitionMode != fuzz::I32At(d, 264) || h.triggerMode != fuzz::I32At(d, 280) ||
        h.triggerSource != fuzz::I32At(d, 284) || h.channelCount != fuzz::I32At(d, 352))
        fuzz::Finding("header integers differ from the file's bytes");
    const std::size_t doubles[] = {240, 248, 256, 272};
    const double* fields[] = {&h.horizontalDivision, &h.horizontalOffset, &h.dataStartTime,
                              &h.samplingFrequency};
    // Doubles are compared as 64-bit patterns, low word first: the input may hold a NaN, which is
    // unequal to itself, and 0.0 == -0.0 would hide a lost sign.
    for (int i = 0; i < 4; ++i) {
        std::uint64_t bits = fuzz::U32At(d, doubles[i]) |
                             static_cast<std::uint64_t>(fuzz::U32At(d, doubles[i] + 4)) << 32;
        std::uint64_t got;
        std::memcpy(&got, fields[i], sizeof got);
        if (got != bits) fuzz::Finding("a header double differs from the file's bytes");
    }
}

// Here d is the start of the channel's own record, so the offsets count from there and not from
// the start of the file.
void CheckChannel(const WfmChannel& c, const std::uint8_t* d) {
    if (c.channelIndex != fuzz::I32At(d, 0) || c.coupleMode != fuzz::I32At(d, 4) ||
        c.bandwidthLimit != fuzz::I32At(d, 8) || c.probeType != fuzz::I32At(d, 12) ||
        c.reversed != fuzz::I32At(d, 16) || c.dataLength != fuzz::U32At(d, 48) ||
        c.dataOffset != fuzz::U32At(d, 52))
        fuzz::Finding("a channel record differs from the file's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchDir() + "/header.wfm";
    fuzz::WriteWhole(path, data, size);
    platform::File file = platform::File::OpenRead(path);
    if (!file.IsOpen()) fuzz::Finding("cannot open the input file");

    WfmHeader header;
    std::vector<WfmChannel> channels;
    const std::int32_t result = ReadWfmHeader(file, header, channels);

    const Expected want = Model(data, size);
    if (result != want.result) fuzz::Finding("ReadWfmHeader's result differs from the format");
    // Records already read stay in the list after a later short read.
    if (channels.size() != want.records) fuzz::Finding("wrong number of channel records");
    // Checked whatever the result was: once the file holds a full header, its fields must be
    // decoded even if the count or the magic is then rejected.
    if (size >= kWfmHeaderSize) CheckHeader(header, data);
    // Stays inside data because the list's size has just been matched against the model, which
    // counts only records that fit whole.
    for (std::size_t i = 0; i < channels.size(); ++i)
        CheckChannel(channels[i], data + kWfmHeaderSize + kWfmChannelSize * i);
    return 0;
}
