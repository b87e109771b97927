// CSV composed on several threads, each block written at its place in the
// file: the same bytes as the written path for every shape of rows, on one
// thread or many; none through the output's stream; every block told, in
// order; a stop or a failed write leaves nothing; and the space reserved
// only where it can be.
#ifdef __linux__
#include "conv/job/placed_csv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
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
// every write through the output's stream failing when `noWrites`; over an
// earlier out.csv holding `earlier`, when given, which it may replace.
Outcome Convert(const TempDir& dir, const char* source, const JobChoices& choices, unsigned threads,
                bool noWrites, int stopAt = -1, const std::string* earlier = nullptr) {
    const std::string out = dir.PathUtf8("out.csv");
    ::unlink(out.c_str());
    if (earlier) fixture::WriteFileBytes(out, {earlier->begin(), earlier->end()});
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

// The positional write that covers byte g_failAt of the file fails with
// g_failWith, without writing; g_failures counts the writes failed.
std::atomic<std::uint64_t> g_failAt{0};
std::atomic<int> g_failWith{0};
std::atomic<int> g_failures{0};

int FailTheWriteOfOneByte(std::uint64_t at, std::size_t n) {
    const std::uint64_t byte = g_failAt.load();
    if (byte < at || byte - at >= n) return 0;
    ++g_failures;
    return g_failWith.load();
}

// Where row `row` of the `rows` lines that end `text` begins (each line
// ends with CR LF).
std::size_t RowStart(const std::string& text, std::uint64_t rows, std::uint64_t row) {
    std::size_t crlf = text.size() - 2;
    for (std::uint64_t i = row; i < rows; ++i) crlf = text.rfind("\r\n", crlf - 1);
    return crlf + 2;
}

std::set<std::string> Names(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fixture::FsPath(dir.PathUtf8(""))))
        names.insert(e.path().filename().string());
    return names;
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

// A positional write that fails after the space was reserved (a device
// error, or a file system that granted the space and lacks it after all),
// in the head, the first block, a middle one or the last, on one thread or
// several, into an unnamed or a named temporary file, new or replacing an
// earlier file: the job fails as the written path fails on the same error,
// with the system's reason, never as a success; the output path holds what
// it held before and no temporary file is left, named or open.
TEST(PlacedCsv, FailedWriteLeavesWhatWasThere) {
    TempDir dir;
    auto w =
        fixture::Wfm::Typical({fixture::NoiseCodes(200000, 3), fixture::NoiseCodes(200000, 4)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    const Outcome whole = Convert(dir, "a.wfm", {}, 0, false);
    ASSERT_EQ(whole.result.status, kConvOk);
    const std::string& text = whole.text;
    const std::uint64_t rows = whole.result.rows;
    ASSERT_EQ(rows, 200000u);
    // The written path's failure, for the same error through its stream.
    const Outcome streamed = Convert(dir, "a.wfm", {}, 0, true);
    ASSERT_EQ(streamed.result.status, kConvWriteFailed);
    ASSERT_EQ(streamed.result.reason.Code(), platform::kWriteFaultError);
    const OutputNaming naming{
        .path = "out.csv", .standardOutput = false, .format = &DefaultOutputFormat()};

    struct Where {
        const char* name;
        std::uint64_t byte;  // the byte whose write fails
    };
    const Where wheres[] = {
        {"the head", 0},
        {"the first block", RowStart(text, rows, 0)},
        {"a middle block", RowStart(text, rows, rows / 2)},
        {"the last block", text.size() - 1},
    };
    const std::string earlierText = "the output of an earlier run";
    for (const int error : {EIO, ENOSPC})
        for (const Where& where : wheres)
            for (const unsigned threads : {1U, 4U})
                for (const bool named : {false, true})
                    for (const bool replacing : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << platform::OsError(static_cast<unsigned long>(error)).Text()
                                     << " at " << where.name << ", " << threads << " threads"
                                     << (named ? ", named" : "")
                                     << (replacing ? ", replacing" : ""));
                        g_failAt = where.byte;
                        g_failWith = error;
                        g_failures = 0;
                        platform::g_writeAtFaultHook = FailTheWriteOfOneByte;
                        platform::g_tmpfileRefusal = named ? EOPNOTSUPP : 0;
                        const Outcome run = Convert(dir, "a.wfm", {}, threads, true, -1,
                                                    replacing ? &earlierText : nullptr);
                        platform::g_tmpfileRefusal = 0;
                        platform::g_writeAtFaultHook = nullptr;
                        // The one write was made, at its offset, and failed.
                        EXPECT_EQ(g_failures, 1);
                        const JobResult& r = run.result;
                        EXPECT_EQ(r.status, kConvWriteFailed);
                        EXPECT_EQ(r.end, JobEnd::kFailed);
                        EXPECT_EQ(r.output, streamed.result.output);
                        EXPECT_EQ(r.reason.Code(), static_cast<unsigned long>(error));
                        EXPECT_LT(run.told, 100);
                        // The sentence the written path gives for this error.
                        JobResult written;
                        written.status = streamed.result.status;
                        written.end = streamed.result.end;
                        written.output = streamed.result.output;
                        written.reason = r.reason;
                        EXPECT_EQ(OutcomeSentence(r, naming), OutcomeSentence(written, naming));
                        if (error == static_cast<int>(platform::kWriteFaultError)) {
                            EXPECT_EQ(OutcomeSentence(r, naming),
                                      OutcomeSentence(streamed.result, naming));
                        }
                        // What was there before, and nothing else.
                        EXPECT_EQ(run.exists, replacing);
                        if (replacing) {
                            EXPECT_EQ(run.text, earlierText);
                        }
                        std::set<std::string> expected = {"a.wfm"};
                        if (replacing) expected.insert("out.csv");
                        EXPECT_EQ(Names(dir), expected);
                        EXPECT_EQ(fixture::UnnamedFilesOpenIn(dir), 0);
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
