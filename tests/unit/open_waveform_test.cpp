/*
 * Checks what OpenWaveform reports about a path: its status, size, row count, channels and any
 * system error. A corpus of files with known outcomes is opened at both depths, a file built in
 * memory supplies exact expected values, and paths that cannot be opened must carry the system's
 * reason. A file with bad contents still leaves the file open and openError unset; a failed open
 * sets openError. RunsPastEnd is tested on a bare channel, without a file.
 */
#include "conv/wfm/open_waveform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/corpus_manifest.h"
#include "tests/support/wfm_fixture.h"

namespace {

// Channel indexes 0 and 2 (CH1, CH3), the second one the longest.
fixture::Wfm Good() {
    auto w = fixture::Wfm::Typical({fixture::Ramp(5), fixture::Ramp(9)});
    // Skipping index 1 shows that names follow the channel index, not the position: the second
    // entry must read CH3, not CH2.
    w.channels[1].record.channelIndex = 2;
    return w.Layout();
}

TEST(OpenWaveform, EachDefectHasItsStatus) {
    const fixture::CorpusManifest manifest = fixture::ReadCorpusManifest();
    // Stops here if the manifest could not be read; with no entries the loop below would pass
    // without testing anything.
    ASSERT_EQ(manifest.error, "");
    for (const fixture::CorpusFile& c : manifest.files) {
        SCOPED_TRACE(c.name + ": " + c.what);
        // Data past the end is the reader's to find: the file opens.
        const ConvStatus status =
            c.status == kConvReadShort ? kConvOk : static_cast<ConvStatus>(c.status);
        const std::vector<std::uint8_t> bytes = fixture::ReadFileBytes(c.path);
        const fixture::TestPath path(c.path);
        const OpenedWaveform w = OpenWaveform(path);
        EXPECT_EQ(w.status, status);
        if (status == kConvOk) {
            EXPECT_EQ(w.channels.size(), c.records);
        }
        EXPECT_TRUE(w.file.IsOpen());
        EXPECT_FALSE(w.openError.IsSet());
        EXPECT_EQ(w.HasRecords(), !w.channels.empty());
        // Only opened, any file but an empty one passes, and nothing is read.
        const OpenedWaveform opened = OpenWaveform(path, WaveformDepth::kFileOnly);
        EXPECT_EQ(opened.status, bytes.empty() ? kConvEmptyFile : kConvOk);
        EXPECT_EQ(opened.size, static_cast<std::int64_t>(bytes.size()));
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
    // The row count is that of the longest channel, 9, not the sum of 5 and 9.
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
    // The empty name makes the path the temporary folder itself.
    const OpenedWaveform folder = OpenWaveform(dir.Path(""));
    EXPECT_EQ(folder.status, kConvOpenFailed);
    EXPECT_EQ(folder.openError.Code(), static_cast<unsigned long>(EISDIR));
#endif
}

TEST(RunsPastEnd, ComparesTheWholeChannelWithTheFileSize) {
    WfmChannel c{};
    c.dataOffset = 1000;
    c.dataLength = 24;
    // The channel ends at 1000 + 24 = 1024, which exactly fills the file and is allowed; a file
    // one byte shorter is not enough.
    EXPECT_FALSE(RunsPastEnd(c, 1024));
    EXPECT_TRUE(RunsPastEnd(c, 1023));
    c.dataOffset = 0xFFFFFFFFu;  // no wrap past 4 GiB
    // A 32-bit sum of 0xFFFFFFFF and 24 would wrap to 23 and seem to fit in 1024 bytes.
    EXPECT_TRUE(RunsPastEnd(c, 1024));
    c.dataLength = 0;  // an empty channel points nowhere
    EXPECT_FALSE(RunsPastEnd(c, 0));
}

}  // namespace
