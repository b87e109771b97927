// The data rows of a block, written through the job's own WriteCsvRows.
#include <gtest/gtest.h>

#include "conv/job/file_conv.h"
#include "tests/support/job_events.h"
#include "tests/support/wfm_fixture.h"

namespace {

using Buffers = std::vector<std::vector<std::uint8_t>>;

// A job with tables for `channels` channels of 1 V/div, writing into a file.
class RowsTest : public ::testing::Test {
  protected:
    // Derives from CFileConv to fill its value tables and to read and set its row number directly,
    // with no waveform file opened.
    struct Job : CFileConv {
        explicit Job(std::size_t channels)
            : CFileConv(CString(), fixture::Unobserved(), CString()) {
            WfmChannel c{};
            c.verticalDivision = 1.0;
            // One table for each channel, all built alike: at 1 V/div code 128 gives 0 and each
            // step 0.04, so 0 gives -5.12 and 255 gives 5.08.
            for (std::size_t i = 0; i < channels; ++i) {
                m_valueTables.emplace_back();
                BuildValueTable(c, m_valueTables.back());
            }
        }
        std::uint32_t RowIndex() const { return m_nRowIndex; }
        void SetRowIndex(std::uint32_t i) { m_nRowIndex = i; }
    };

    // Writes the blocks in turn through one job into one file, so numbering carries over from
    // block to block. The file is closed before it is read back. EXPECT is used because gtest's
    // ASSERT macros need a function that returns void.
    std::string Write(Job& job, const std::vector<Buffers>& blocks) {
        const std::string path = dir.PathUtf8("rows.csv");
        platform::File f = platform::File::CreateReplacing(path);
        for (const Buffers& b : blocks) EXPECT_TRUE(job.WriteCsvRows(b, f));
        f.Close();
        return fixture::ReadFileText(path);
    }

    fixture::TempDir dir;
};

TEST_F(RowsTest, RaggedAndEmptyBuffers) {
    struct Case {
        const char* name;
        std::size_t channels;
        std::vector<Buffers> blocks;
        std::string text;
        // The row number the job holds afterwards; a new job starts at 0, so it equals the rows
        // written. The longest buffer of a block sets its rows: 4, 4 and 2 codes give 4.
        std::uint32_t rows;
    } cases[] = {
        {"one channel", 1, {{{0, 128}}}, "0,-5.12\r\n1,0\r\n", 2},
        {"bytes never negative", 2, {{{0xFF}, {0x80}}}, "0,5.08,0\r\n", 1},
        {"ragged 4, 4, 2",
         3,
         {{{128, 129, 130, 131}, {0, 1, 2, 3}, {255, 254}}},
         "0,0,-5.12,5.08\r\n1,0.04,-5.08,5.04\r\n2,0.08,-5.04,\r\n3,0.12,-5,\r\n",
         4},
        {"an empty buffer keeps its commas",
         3,
         {{{128, 128}, {}, {129, 129}}},
         "0,0,,0.04\r\n1,0,,0.04\r\n",
         2},
        {"an empty last column", 2, {{{128}, {}}}, "0,0,\r\n", 1},
        {"all empty writes nothing", 2, {{{}, {}}}, "", 0},
        {"numbering runs on across blocks",
         1,
         {{{128, 128, 128}}, {{}}, {{129}}},
         "0,0\r\n1,0\r\n2,0\r\n3,0.04\r\n",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(c.channels);
        EXPECT_EQ(Write(job, c.blocks), c.text);
        EXPECT_EQ(job.RowIndex(), c.rows);
    }
}

TEST_F(RowsTest, RowNumbersCarryIntoNewDigits) {
    Job job(1);
    job.SetRowIndex(98);
    // Rows 98 to 1101: the number grows from two digits to three and then to four within one
    // block, and 98 + 1004 leaves the index at 1102.
    Buffers block{std::vector<std::uint8_t>(1004, 128)};
    std::string text = Write(job, {block});
    EXPECT_EQ(text.substr(0, 14), "98,0\r\n99,0\r\n10");
    EXPECT_NE(text.find("\r\n999,0\r\n1000,0\r\n1001,0\r\n"), std::string::npos);
    EXPECT_EQ(job.RowIndex(), 1102u);

    Job last(1);
    // The highest start from which one row can be written without the 32-bit index wrapping: it
    // ends at 4294967295. The number also has the full ten digits.
    last.SetRowIndex(4294967294u);
    EXPECT_EQ(Write(last, {{{128}}}), "4294967294,0\r\n");
}

}  // namespace
