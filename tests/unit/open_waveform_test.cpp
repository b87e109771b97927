#include "conv/wfm/open_waveform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/support/wfm_fixture.h"

namespace {

// Channel indexes 0 and 2 (CH1, CH3), the second one the longest.
fixture::Wfm Good() {
    auto w = fixture::Wfm::Typical({fixture::Ramp(5), fixture::Ramp(9)});
    w.channels[1].record.channelIndex = 2;
    return w.Layout();
}

std::vector<std::uint8_t> WithMagic(const char* magic) {
    auto w = Good();
    std::memcpy(w.header.magic, magic, 4);
    return w.Bytes();
}

std::vector<std::uint8_t> WithCount(std::int32_t count) {
    auto w = Good();
    auto bytes = w.Bytes();
    const auto encoded = fixture::EncodeHeader([&] {
        WfmHeader h = w.header;
        h.channelCount = count;
        return h;
    }());
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    return bytes;
}

std::vector<std::uint8_t> CutTo(std::size_t size) {
    auto bytes = Good().Bytes();
    bytes.resize(size);
    return bytes;
}

TEST(OpenWaveform, EachDefectHasItsStatus) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ConvStatus status;
    } cases[] = {
        {"empty", {}, kConvEmptyFile},
        {"header cut short", CutTo(kWfmHeaderSize - 1), kConvBadHeader},
        {"second record cut short", CutTo(kWfmHeaderSize + kWfmChannelSize + 60), kConvBadHeader},
        {"no channels", WithCount(0), kConvBadHeader},
        {"a negative count, bad magic too",
         [] {
             auto b = WithCount(-3);
             b[0] = 'X';
             return b;
         }(),
         kConvBadHeader},
        {"bad magic", WithMagic("WFMX"), kConvNotWaveform},
        {"lower-case magic", WithMagic("wfm\0"), kConvNotWaveform},
        {"nothing past the records", CutTo(kWfmHeaderSize + 2 * kWfmChannelSize), kConvNoData},
        // Data past the end is the reader's to find.
        {"data past the end", CutTo(kWfmHeaderSize + 2 * kWfmChannelSize + 1), kConvOk},
        {"whole", Good().Bytes(), kConvOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        fixture::WriteFileBytes(dir.PathUtf8("f.wfm"), c.bytes);
        const OpenedWaveform w = OpenWaveform(dir.Path("f.wfm"));
        EXPECT_EQ(w.status, c.status);
        EXPECT_TRUE(w.file.IsOpen());
        EXPECT_FALSE(w.openError.IsSet());
        EXPECT_EQ(w.HasRecords(), !w.channels.empty());
        // Only opened, any file but an empty one passes, and nothing is read.
        const OpenedWaveform opened = OpenWaveform(dir.Path("f.wfm"), WaveformDepth::kFileOnly);
        EXPECT_EQ(opened.status, c.bytes.empty() ? kConvEmptyFile : kConvOk);
        EXPECT_EQ(opened.size, static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_TRUE(opened.channels.empty());
        EXPECT_FALSE(opened.HasRecords());
    }
}

TEST(OpenWaveform, AGoodFileGivesItsSizeRowsAndNames) {
    fixture::TempDir dir;
    const auto bytes = Good().Bytes();
    fixture::WriteFileBytes(dir.PathUtf8("f.wfm"), bytes);
    const OpenedWaveform w = OpenWaveform(dir.Path("f.wfm"));
    ASSERT_EQ(w.status, kConvOk);
    EXPECT_EQ(w.size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(w.rows, 9u);
    ASSERT_EQ(w.channels.size(), 2u);
    EXPECT_EQ(ChannelName(w.channels[0]), "CH1");
    EXPECT_EQ(ChannelName(w.channels[1]), "CH3");
    EXPECT_EQ(w.channels[1].dataLength, 9u);
    EXPECT_EQ(RowCount(w.channels), w.rows);
}

TEST(OpenWaveform, APathThatDoesNotOpenKeepsTheSystemsReason) {
    fixture::TempDir dir;
    const OpenedWaveform missing = OpenWaveform(dir.Path("missing.wfm"));
    EXPECT_EQ(missing.status, kConvOpenFailed);
    EXPECT_FALSE(missing.file.IsOpen());
    EXPECT_TRUE(missing.openError.IsSet());
    EXPECT_FALSE(missing.openError.Text().empty());
#ifndef _WIN32
    EXPECT_EQ(missing.openError.Code(), static_cast<unsigned long>(ENOENT));
    // A folder opens for reading on POSIX systems; its reason is still given.
    fixture::WriteFileBytes(dir.PathUtf8("f.wfm"), Good().Bytes());
    const OpenedWaveform folder = OpenWaveform(dir.Path(""));
    EXPECT_EQ(folder.status, kConvOpenFailed);
    EXPECT_EQ(folder.openError.Code(), static_cast<unsigned long>(EISDIR));
#endif
}

TEST(RunsPastEnd, ComparesTheWholeChannelWithTheFileSize) {
    WfmChannel c{};
    c.dataOffset = 1000;
    c.dataLength = 24;
    EXPECT_FALSE(RunsPastEnd(c, 1024));
    EXPECT_TRUE(RunsPastEnd(c, 1023));
    c.dataOffset = 0xFFFFFFFFu;  // no wrap past 4 GiB
    EXPECT_TRUE(RunsPastEnd(c, 1024));
    c.dataLength = 0;  // an empty channel points nowhere
    EXPECT_FALSE(RunsPastEnd(c, 0));
}

}  // namespace
