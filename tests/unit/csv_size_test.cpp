// The exact size of a CSV before it is written: the row writer's byte counts
// against the rows it composes, and a conversion's measured size, head and
// block offsets against the file the conversion writes.
#include "conv/job/csv_size.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "conv/csv/row_writer.h"
#include "conv/job/conversion.h"
#include "conv/wfm/row_choice.h"
#include "tests/support/row_shapes.h"
#include "tests/support/wfm_fixture.h"

namespace {

using Buffers = std::vector<std::vector<std::uint8_t>>;
using fixture::TempDir;

// Tables of texts of different lengths: scales and offsets of their own.
RowWriter Writer(std::size_t channels, const std::vector<std::uint32_t>& tableOfColumn) {
    const double scales[] = {1.0, 0.5, 0.02, 2.0, 0.001};
    const double offsets[] = {0.0, 0.1, 0.003, -0.25, 1.5};
    return RowWriter(
        channels,
        [&](std::size_t t, ValueTable& table) {
            WfmChannel c{};
            c.verticalDivision = scales[t % 5];
            c.verticalOffset = offsets[t % 5];
            BuildValueTable(c, table);
        },
        tableOfColumn);
}

TEST(CsvSize, RowBytesAreTheBytesComposed) {
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;  // each buffer's
        std::vector<std::uint32_t> tables;
        double rate;  // 0: no time column
        std::uint32_t index;
        std::size_t first;
        std::size_t rows;
    } const cases[] = {
        {"one channel", {5000}, {0}, 0, 0, 0, 5000},
        {"ragged and empty", {3000, 1200, 0, 3000}, {0, 1, 2, 3}, 0, 0, 0, 3000},
        {"shared tables", {2000, 2000, 2000}, {0, 1, 0}, 0, 77, 100, 1900},
        {"time at 1 GSa/s", {4000, 4000}, {0, 1}, 1e9, 0, 0, 4000},
        {"time at 300 MSa/s", {4000, 10}, {0, 1}, 3e8, 999990, 5, 3995},
        {"time at 1/7 us", {2500}, {3}, 1 / 7e-6, 123456, 0, 2500},
        {"time at 0.3 Sa/s", {2500, 2500}, {4, 2}, 0.3, 9999000, 0, 2500},
        {"row numbers wrap", {3000}, {0}, 0, 0xFFFFFFFFu - 1500, 0, 3000},
        {"numbers of every length", {100000}, {0}, 0, 0, 0, 100000},
        {"past every buffer", {10, 0}, {0, 1}, 1e6, 8, 20, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t tables = 0;
        for (std::uint32_t t : c.tables) tables = std::max<std::size_t>(tables, t + 1);
        RowWriter writer = Writer(tables, c.tables);
        if (c.rate > 0) writer.SetTimeColumn(c.rate);
        Buffers buffers;
        for (std::size_t j = 0; j < c.lengths.size(); ++j)
            buffers.push_back(fixture::NoiseCodes(c.lengths[j], static_cast<std::uint32_t>(j)));
        const auto text = std::make_unique<char[]>(writer.BytesFor(c.rows));
        std::uint32_t index = c.index;
        const std::size_t composed =
            writer.ComposeInto(text.get(), buffers, &index, c.first, c.rows);
        EXPECT_EQ(writer.BytesOf(buffers, c.index, c.first, c.rows), composed);

        // The same rows numbered one by one, every third row of a range.
        std::vector<std::uint32_t> numbers(c.rows);
        for (std::size_t r = 0; r < c.rows; ++r)
            numbers[r] = c.index + 3 * static_cast<std::uint32_t>(r);
        const std::size_t numbered =
            writer.ComposeNumbered(text.get(), buffers, numbers.data(), c.first, c.rows);
        EXPECT_EQ(writer.BytesOfNumbered(buffers, numbers.data(), c.first, c.rows), numbered);
    }
}

class Silent final : public JobObserver {
  public:
    void Waiting() override {}
    void Progress() override {}
    void Ended(JobResult r) override { result = std::move(r); }
    JobResult result;
};

RowBound Row(std::uint64_t row) {
    RowBound b;
    b.unit = RowBound::kRow;
    b.row = row;
    return b;
}

// Every shape a conversion's rows take: the size measured before the
// conversion is the size of the file it writes; the head ends where the
// first row starts, and each block of the whole capture starts on a line of
// its own with its first row's number.
TEST(CsvSize, MeasuredSizeIsTheWrittenFiles) {
    TempDir dir;
    fixture::WriteRowShapeCaptures(dir);

    struct Case {
        const char* name;
        const char* source;
        JobChoices choices;
    };
    std::vector<Case> cases;
    cases.push_back({"whole, ragged and empty", "a.wfm", {}});
    cases.push_back({"fewer rows than blocks", "tiny.wfm", {}});
    JobChoices c;
    c.time = true;
    cases.push_back({"time at 1 GSa/s", "a.wfm", c});
    cases.push_back({"time at 300 MSa/s", "odd.wfm", c});
    cases.push_back({"time at 1/7 us", "seventh.wfm", c});
    c = {};
    c.records = {3, 1};
    cases.push_back({"channels chosen", "a.wfm", c});
    c.records = {2};
    cases.push_back({"an empty channel alone", "a.wfm", c});
    c = {};
    c.settingsBlock = false;
    c.time = true;
    cases.push_back({"plain", "odd.wfm", c});
    c = {};
    c.rows.from = Row(1000);
    c.rows.to = Row(20000);
    cases.push_back({"a window", "a.wfm", c});
    c.rows.every = 7;
    c.time = true;
    cases.push_back({"every 7th of a window", "seventh.wfm", c});
    c = {};
    c.rows.every = 100000;
    cases.push_back({"every past the capture", "a.wfm", c});
    c = {};
    c.rows.peaks = 1000;
    c.time = true;
    cases.push_back({"peaks", "odd.wfm", c});
    c.rows.peaks = 1001;
    c.rows.from = Row(8990);
    c.records = {1, 0};
    cases.push_back({"peaks past a channel's end", "a.wfm", c});

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CsvSize size = MeasureCsv(dir.PathUtf8(k.source), k.choices);
        ASSERT_EQ(size.status, kConvOk);
        const std::string out = dir.PathUtf8("out.csv");
        WaveformConversion conversion(dir.PathUtf8(k.source), out);
        conversion.SetChoices(k.choices);
        conversion.SetWriting(Writing::kInline);
        std::atomic<std::int32_t> running{1};
        Silent observer;
        conversion.Run(observer, running);
        ASSERT_EQ(observer.result.status, kConvOk);
        const std::string text = fixture::ReadFileText(out);
        EXPECT_EQ(size.Total(), text.size());
        ASSERT_LE(size.head, text.size());
        EXPECT_EQ(text.substr(static_cast<std::size_t>(size.head - 2), 2), "\r\n");
        EXPECT_EQ(size.Offset(1), size.head);
        if (!k.choices.rows.IsWhole() || !k.choices.records.empty()) continue;
        const BlockPlan plan = BlockPlan::For(
            static_cast<std::uint32_t>(std::string_view(k.source) == "tiny.wfm" ? 37 : 23456));
        for (std::uint32_t b = 1; b <= BlockPlan::kBlocks; ++b) {
            if (plan.BytesIn(b, plan.longest) == 0) continue;
            const auto at = static_cast<std::size_t>(size.Offset(b));
            const std::string number = std::to_string(plan.Offset(b)) + ",";
            ASSERT_EQ(text.substr(at - 2, 2), "\r\n") << "block " << b;
            ASSERT_EQ(text.substr(at, number.size()), number) << "block " << b;
        }
    }
}

}  // namespace
