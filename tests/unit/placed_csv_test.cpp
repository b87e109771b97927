// CSV composed on several threads, each block written at its place in the
// file: the same bytes as the written path for every shape of rows, on one
// thread or many; none through the output's stream; every block told, in
// order; a stop leaves nothing; and the space reserved only where it can be.
#ifdef __linux__
#include "conv/job/placed_csv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
#include "conv/plan/plan.h"
#include "platform/fault_injection.h"
#include "platform/output_space.h"
#include "tests/support/row_shapes.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

// Counts the blocks told; stops the job at the block `stopAt` when given.
class Counting final : public JobObserver {
  public:
    explicit Counting(std::atomic<std::int32_t>& running, int stopAt)
        : m_running(running), m_stopAt(stopAt) {}
    void Progress() override {
        if (++told == m_stopAt) m_running = 0;
    }
    void Ended(JobResult r) override { result = std::move(r); }
    int told = 0;
    JobResult result;

  private:
    std::atomic<std::int32_t>& m_running;
    int m_stopAt;
};

bool FailEveryWrite() {
    return false;
}

RowBound Row(std::uint64_t row) {
    RowBound b;
    b.unit = RowBound::kRow;
    b.row = row;
    return b;
}

struct Outcome {
    JobResult result;
    int told = 0;
    std::string text;
    bool exists = false;
};

// Converts `source` to out.csv under the batch's rules (nothing unfinished
// kept), written in order (threads 0) or placed on `threads` threads, with
// every write through the output's stream failing when `noWrites`.
Outcome Convert(const TempDir& dir, const char* source, const JobChoices& choices, unsigned threads,
                bool noWrites, int stopAt = -1) {
    const std::string out = dir.PathUtf8("out.csv");
    ::unlink(out.c_str());
    WaveformConversion conversion(dir.PathUtf8(source), out);
    conversion.SetChoices(choices);
    conversion.SetOutputRules(plan::BatchOutputRules(true, false, {}));
    conversion.SetCsvWriting(CsvWriting{
        .mode = threads == 0 ? CsvWriting::kStream : CsvWriting::kPlaced, .threads = threads});
    std::atomic<std::int32_t> running{stopAt == 0 ? 0 : 1};
    Counting observer(running, stopAt);
    if (noWrites) platform::g_writeFaultHook = FailEveryWrite;
    conversion.Run(observer, running);
    platform::g_writeFaultHook = nullptr;
    Outcome run;
    run.result = std::move(observer.result);
    run.told = observer.told;
    run.exists = ::access(out.c_str(), F_OK) == 0;
    if (run.exists) run.text = fixture::ReadFileText(out);
    return run;
}

}  // namespace

// Every shape of rows: the placed file, composed without a write through
// the stream, holds the bytes the written path writes, whatever the threads; every
// block is told once. Peaks carry a bucket from block to block, so they are
// written (and fail here under the failing writes).
TEST(PlacedCsv, SameBytesAsWrittenWithoutWrites) {
    TempDir dir;
    fixture::WriteRowShapeCaptures(dir);

    struct Case {
        const char* name;
        const char* source;
        JobChoices choices;
        bool placed;
    };
    std::vector<Case> cases;
    cases.push_back({"whole, ragged and empty", "a.wfm", {}, true});
    cases.push_back({"fewer rows than blocks", "tiny.wfm", {}, true});
    JobChoices c;
    c.time = true;
    cases.push_back({"time at 1 GSa/s", "a.wfm", c, true});
    cases.push_back({"time at 300 MSa/s", "odd.wfm", c, true});
    cases.push_back({"time at 1/7 us", "seventh.wfm", c, true});
    c = {};
    c.records = {3, 1};
    cases.push_back({"channels chosen", "a.wfm", c, true});
    c.records = {2};
    cases.push_back({"an empty channel alone", "a.wfm", c, true});
    c = {};
    c.settingsBlock = false;
    c.time = true;
    cases.push_back({"plain", "odd.wfm", c, true});
    c = {};
    c.rows.from = Row(1000);
    c.rows.to = Row(20000);
    cases.push_back({"a window", "a.wfm", c, true});
    c.rows.every = 7;
    c.time = true;
    cases.push_back({"every 7th of a window", "seventh.wfm", c, true});
    c = {};
    c.rows.every = 100000;
    cases.push_back({"every past the capture", "a.wfm", c, true});
    c = {};
    c.rows.peaks = 1000;
    c.time = true;
    cases.push_back({"peaks", "odd.wfm", c, false});

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome written = Convert(dir, k.source, k.choices, 0, false);
        ASSERT_EQ(written.result.status, kConvOk);
        ASSERT_EQ(written.told, 100);
        for (unsigned threads : {1U, 2U, 7U}) {
            SCOPED_TRACE(threads);
            const Outcome placed = Convert(dir, k.source, k.choices, threads, true);
            if (!k.placed) {
                EXPECT_EQ(placed.result.status, kConvWriteFailed);
                EXPECT_FALSE(placed.exists);
                continue;
            }
            ASSERT_EQ(placed.result.status, kConvOk);
            EXPECT_EQ(placed.told, 100);
            EXPECT_EQ(placed.result.rows, written.result.rows);
            EXPECT_EQ(placed.result.bytes, written.text.size());
            EXPECT_TRUE(placed.text == written.text);
        }
    }
}

// A stop at a block boundary ends every thread at its next block: the path
// holds nothing. On one thread the blocks are done in order, so the stop
// comes exactly after the block it was asked at; on several, the blocks
// after it may all be done already when it comes (a thread slow on the
// block it was asked at), and the file is then complete and kept. A stop
// asked before the job starts (at block 0) composes nothing.
TEST(PlacedCsv, StopLeavesNothing) {
    TempDir dir;
    auto w =
        fixture::Wfm::Typical({fixture::NoiseCodes(200000, 1), fixture::NoiseCodes(200000, 2)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    const Outcome whole = Convert(dir, "a.wfm", {}, 0, false);
    ASSERT_EQ(whole.result.status, kConvOk);
    struct Case {
        unsigned threads;
        int stopAt;
        bool exact;  // the blocks told are exactly those before the stop
    };
    for (const Case k : {Case{1, 0, true}, Case{1, 1, true}, Case{1, 50, true}, Case{4, 0, true},
                         Case{4, 1, false}, Case{4, 50, false}, Case{4, 99, false}}) {
        SCOPED_TRACE(testing::Message() << k.threads << " threads, stop at " << k.stopAt);
        const Outcome run = Convert(dir, "a.wfm", {}, k.threads, true, k.stopAt);
        EXPECT_EQ(run.result.status, kConvOk);
        if (k.exact) {
            EXPECT_EQ(run.told, k.stopAt);
        }
        EXPECT_GE(run.told, k.stopAt);
        if (run.told == 100) {
            EXPECT_EQ(run.result.end, JobEndOf(kConvOk, true));
            EXPECT_TRUE(run.text == whole.text);
            continue;
        }
        EXPECT_NE(run.result.end, JobEndOf(kConvOk, true));
        EXPECT_FALSE(run.exists);
    }
}

// Space is reserved only in an empty regular file; a pipe and a file that
// holds bytes are refused and left as they were.
TEST(PlacedCsv, SpaceReservedOnlyInAnEmptyRegularFile) {
    TempDir dir;
    const std::string path = dir.PathUtf8("f.bin");
    {
        platform::File f = platform::File::FromNative(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        platform::OsError error;
        ASSERT_TRUE(platform::ReserveFileSpace(f, 3 << 20, error));
        EXPECT_EQ(f.Size(), 3 << 20);
        // Not empty any more: refused, its size kept.
        EXPECT_FALSE(platform::ReserveFileSpace(f, 5 << 20, error));
        EXPECT_EQ(f.Size(), 3 << 20);
        const std::string text = "at its place";
        ASSERT_TRUE(platform::WriteFileAt(f, 4096 - 5, text.data(), text.size(), error));
        EXPECT_EQ(f.Size(), 3 << 20);
    }
    const std::string bytes = fixture::ReadFileText(path);
    EXPECT_EQ(bytes.substr(4096 - 5, 12), "at its place");
    EXPECT_EQ(bytes.substr(0, 4096 - 5), std::string(4096 - 5, '\0'));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::File reading = platform::File::FromNative(fds[0]);
    platform::File writing = platform::File::FromNative(fds[1]);
    platform::OsError error;
    EXPECT_FALSE(platform::ReserveFileSpace(writing, 4096, error));
    EXPECT_TRUE(error.IsSet());
}
#endif
