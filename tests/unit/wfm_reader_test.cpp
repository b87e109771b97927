#include "conv/wfm/wfm_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "conv/conv_status.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/wfm_fixture.h"

namespace {

struct ReadOutcome {
    std::int32_t result;
    std::size_t records;
    WfmHeader header;
    std::vector<WfmChannel> channels;
    std::uint64_t position;  // bytes consumed from the file
};

ReadOutcome Read(const std::vector<std::uint8_t>& bytes) {
    fixture::TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("f.wfm"), bytes);
    platform::File f = platform::File::OpenRead(dir.Path("f.wfm"));
    EXPECT_TRUE(f.IsOpen());
    ReadOutcome o{};
    o.result = ReadWfmHeader(f, o.header, o.channels);
    o.records = o.channels.size();
    // Where the sequential position stands: what is left to read.
    std::vector<std::uint8_t> rest(bytes.size() + 1);
    o.position = bytes.size() - f.Read(rest.data(), rest.size());
    return o;
}

fixture::Wfm FourChannels() {
    return fixture::Wfm::Typical(
        {fixture::Ramp(3), fixture::Ramp(3), fixture::Ramp(3), fixture::Ramp(3)});
}

// Every file of the fuzz corpus: 0 for a header or a record cut short or no
// channels (and for an empty file), -1 for a foreign magic, otherwise the
// bytes of the header and the records; the whole records read are kept.
TEST(ReadWfmHeader, Outcomes) {
    const fixture::CorpusManifest manifest = fixture::ReadCorpusManifest();
    ASSERT_EQ(manifest.error, "");
    for (const fixture::CorpusFile& c : manifest.files) {
        SCOPED_TRACE(c.name + ": " + c.what);
        const std::int32_t result =
            c.status == kConvNotWaveform ? -1
            : c.status == kConvEmptyFile || c.status == kConvBadHeader
                ? 0
                : static_cast<std::int32_t>(kWfmHeaderSize + kWfmChannelSize * c.records);
        ReadOutcome o = Read(fixture::ReadFileBytes(c.path));
        EXPECT_EQ(o.result, result);
        EXPECT_EQ(o.records, c.records);
    }
}

TEST(ReadWfmHeader, FillsRecordsInFileOrderAndReadsNothingMore) {
    auto w = FourChannels();
    for (int i = 0; i < 4; ++i) {
        w.channels[i].record.channelIndex = 3 - i;
        w.channels[i].record.verticalDivision = 0.1 * (i + 1);
        w.channels[i].record.coupleMode = i;
    }
    w.header.samplingFrequency = 2.5e9;
    w.header.triggerSource = 3;
    w.Layout();
    // Whatever lies in the stretches the reader ignores changes nothing.
    std::memset(w.header.reserved1, 0xAB, sizeof w.header.reserved1);
    std::memset(w.header.reserved2, 0xCD, sizeof w.header.reserved2);
    std::memset(w.header.deviceName + 8, 'Z', sizeof w.header.deviceName - 8);

    ReadOutcome o = Read(w.Bytes());
    ASSERT_EQ(o.result, 904);
    EXPECT_EQ(o.position, 904u);
    EXPECT_EQ(o.header.samplingFrequency, 2.5e9);
    EXPECT_EQ(o.header.triggerSource, 3);
    EXPECT_EQ(o.header.channelCount, 4);
    EXPECT_EQ(SlotText(o.header.deviceName), "TS1104X");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.channels[i].channelIndex, 3 - i);
        EXPECT_EQ(o.channels[i].verticalDivision, 0.1 * (i + 1));
        EXPECT_EQ(o.channels[i].coupleMode, i);
        EXPECT_EQ(o.channels[i].dataOffset, w.channels[i].record.dataOffset);
        EXPECT_EQ(o.channels[i].dataLength, 3u);
    }
}

TEST(ReadWfmHeader, DecodesLittleEndianFields) {
    std::vector<std::uint8_t> bytes = FourChannels().Bytes();
    // channelCount 1 written byte by byte; dataLength 0x01020304 in record 0.
    bytes[352] = 1, bytes[353] = 0, bytes[354] = 0, bytes[355] = 0;
    bytes[424 + 48] = 0x04, bytes[424 + 49] = 0x03, bytes[424 + 50] = 0x02, bytes[424 + 51] = 0x01;
    ReadOutcome o = Read(bytes);
    ASSERT_EQ(o.result, 544);
    EXPECT_EQ(o.channels[0].dataLength, 0x01020304u);
}

TEST(SlotText, EndsAtNulOrAtTheSlotsEnd) {
    char slot[8] = {'a', 'b', '\0', 'x', 'y', 'z', 'w', 'v'};
    EXPECT_EQ(SlotText(slot), "ab");
    char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(SlotText(full), "ABCD");
    char empty[3] = {};
    EXPECT_EQ(SlotText(empty), "");
}

}  // namespace
