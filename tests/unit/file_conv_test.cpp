// The conversion job end to end, through files built by the fixture.
#include "conv/job/file_conv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/fault_injection.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/job_events.h"
#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::CountLines;
using fixture::RunJob;
using fixture::TempDir;

// The data rows of a CSV file (after the 21-line block), as lines.
std::vector<std::string> DataRows(const std::string& csv) {
    std::vector<std::string> rows;
    std::size_t p = 0;
    for (int i = 0; i < 21; ++i) p = csv.find("\r\n", p) + 2;
    while (p < csv.size()) {
        std::size_t e = csv.find("\r\n", p);
        rows.push_back(csv.substr(p, e - p));
        p = e + 2;
    }
    return rows;
}

TEST(FileConv, ConvertsEveryRowInHundredBlocks) {
    TempDir dir;
    auto w =
        fixture::Wfm::Typical({fixture::Ramp(250), fixture::Ramp(245, 7), fixture::Ramp(150, 128)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());

    auto r = RunJob(dir.Path("a.wfm"), dir.Path("a.csv"));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, kConvOk);
    EXPECT_EQ(r.progress, 100);
    EXPECT_EQ(r.doneCount, 1);
    EXPECT_TRUE(r.orderOk);

    std::string csv = fixture::ReadFileText(dir.PathUtf8("a.csv"));
    auto rows = DataRows(csv);
    ASSERT_EQ(rows.size(), 250u);
    // With 1 V/div and no offset, code k is (k - 128) * 0.04 V.
    EXPECT_EQ(rows[0], "0,-5.12,-4.84,0");
    EXPECT_EQ(rows[149], "149,0.84,1.12,-4.28");
    EXPECT_EQ(rows[150], "150,0.88,1.16,");
    EXPECT_EQ(rows[244], "244,4.64,4.92,");
    EXPECT_EQ(rows[245], "245,4.68,,");
    EXPECT_EQ(rows[249], "249,4.84,,");
    EXPECT_EQ(CountLines(csv), 21u + 250u);
}

TEST(FileConv, BlockPlansOfShortEvenAndEmptyChannels) {
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        std::size_t rows;
    } cases[] = {
        {"fewer than 100 samples", {50, 20}, 50},
        {"exact hundreds", {10000}, 10000},
        {"all empty", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::vector<std::uint8_t>> samples;
        for (auto n : c.lengths) samples.push_back(fixture::Ramp(n));
        auto w = fixture::Wfm::Typical(samples);
        auto bytes = w.Bytes();
        if (c.rows == 0) bytes.push_back(0);  // a data section, however empty its channels
        fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), bytes);

        auto r = RunJob(dir.Path("a.wfm"), dir.Path("a.csv"));
        EXPECT_EQ(r.status, kConvOk);
        EXPECT_EQ(r.progress, 100);
        EXPECT_TRUE(r.orderOk);
        auto rows = DataRows(fixture::ReadFileText(dir.PathUtf8("a.csv")));
        ASSERT_EQ(rows.size(), c.rows);
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].substr(0, rows[i].find(',')), std::to_string(i));
    }
}

// Each failure code from a real case: the faulty files of the fuzz corpus, a
// missing source and a missing folder. The CSV path is untouched before step 5;
// a short read keeps the blocks before it.
TEST(FileConv, FailureCodes) {
    const fixture::CorpusManifest manifest = fixture::ReadCorpusManifest();
    ASSERT_EQ(manifest.error, "");
    auto good = fixture::Wfm::Typical({fixture::Ramp(300)});

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool createSource;
        const char* csvName;
        unsigned status;
        bool csvExpected;
    };
    std::vector<Case> cases = {
        {"missing source", {}, false, "out.csv", kConvOpenFailed, false},
        {"missing folder", good.Bytes(), true, "no/such/out.csv", kConvCsvCreate, false},
    };
    for (const fixture::CorpusFile& f : fixture::FaultyCorpusFiles(manifest))
        cases.push_back({f.name + ": " + f.what, fixture::ReadFileBytes(f.path), true, "out.csv",
                         f.status, f.status == kConvReadShort});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.createSource) fixture::WriteFileBytes(dir.PathUtf8("src.wfm"), c.bytes);
        auto r = RunJob(dir.Path("src.wfm"), dir.Path(c.csvName));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.doneCount, 1);
        if (c.status == kConvReadShort) {
            EXPECT_LT(r.progress, 100);
        } else {
            EXPECT_EQ(r.progress, 0);
        }
        EXPECT_EQ(fixture::FileExists(dir.PathUtf8(c.csvName)), c.csvExpected);
    }
}

TEST(FileConv, ShortReadKeepsWholeEarlierBlocks) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(1000)});
    auto bytes = w.Bytes();
    bytes.resize(bytes.size() - 995);  // the data stops after 5 samples: block 1 fails
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), bytes);
    auto r = RunJob(dir.Path("a.wfm"), dir.Path("a.csv"));
    EXPECT_EQ(r.status, kConvReadShort);
    EXPECT_EQ(r.progress, 0);
    EXPECT_EQ(CountLines(fixture::ReadFileText(dir.PathUtf8("a.csv"))), 21u);

    bytes = w.Bytes();
    bytes.resize(bytes.size() - 25);  // 975 samples: blocks 1 to 97 are whole (10 each)
    fixture::WriteFileBytes(dir.PathUtf8("b.wfm"), bytes);
    r = RunJob(dir.Path("b.wfm"), dir.Path("b.csv"));
    EXPECT_EQ(r.status, kConvReadShort);
    EXPECT_EQ(r.progress, 97);
    EXPECT_EQ(DataRows(fixture::ReadFileText(dir.PathUtf8("b.csv"))).size(), 970u);
}

TEST(FileConv, StartsOneThreadAndCountsRowsFromZero) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(120)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    for (const char* out : {"1.csv", "2.csv"}) {
        fixture::JobEvents queue;
        auto job = std::make_unique<CFileConv>(dir.Path("a.wfm"), queue, dir.Path(out));
        EXPECT_TRUE(job->Start());
        EXPECT_TRUE(job->Start());  // no second thread: exactly one done message follows
        int done = 0, progress = 0;
        JobEnd end = JobEnd::kFailed;
        auto count = [&](const fixture::JobEvent& m) {
            done += m.kind == fixture::JobEvent::kEnded;
            progress += m.kind == fixture::JobEvent::kProgress;
            if (m.kind == fixture::JobEvent::kEnded) end = m.result.end;
        };
        // Up to the end, however long the job takes; then whatever else is
        // already told once the job is gone.
        while (done == 0) {
            auto m = queue.Take(std::chrono::seconds(60));
            if (!m) break;
            count(*m);
        }
        job.reset();
        while (auto m = queue.Take(std::chrono::milliseconds(0))) count(*m);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(progress, 100);
        EXPECT_EQ(end, JobEnd::kConverted);
        auto rows = DataRows(fixture::ReadFileText(dir.PathUtf8(out)));
        ASSERT_EQ(rows.size(), 120u);
        EXPECT_EQ(rows[0].substr(0, 2), "0,");
    }
}

// The job's stop flag as the test sees it: a deletion clears it before it
// waits for the job's thread.
class WatchedConv final : public CFileConv {
  public:
    using CFileConv::CFileConv;
    bool StopAsked() const { return m_bRunning.load() == 0; }
};

// Holds the job's thread inside one read call (counted from 1) until released.
struct HeldRead {
    int at = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};
std::atomic<HeldRead*> g_heldRead{nullptr};
bool HoldAtRead() {
    HeldRead& h = *g_heldRead.load();
    if (++h.calls == h.at) {
        h.held = true;
        while (!h.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Cond>
bool WaitFor(Cond cond) {
    for (int i = 0; i < 30000 && !cond(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

// Deleting a running job stops it at a block boundary: every block it began
// is whole in the CSV, and the done message (code 0) follows the last
// progress. The job is held inside block 30 until the deletion has asked it
// to stop, so that it is sure to be running then.
TEST(FileConv, DeletingARunningJobStopsAtABlockBoundary) {
    TempDir dir;
    const std::size_t n = 200000;  // blocks of 2000 rows
    auto w = fixture::Wfm::Typical({fixture::Ramp(n), fixture::Ramp(n, 3)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());

    // Reads: the header, two records, then one per channel in each block.
    HeldRead hold;
    hold.at = 3 + 2 * 29 + 2;  // block 30, the second channel
    g_heldRead = &hold;
    platform::g_readFaultHook = &HoldAtRead;
    fixture::JobEvents queue;
    auto job = std::make_unique<WatchedConv>(dir.Path("a.wfm"), queue, dir.Path("a.csv"));
    const WatchedConv* watched = job.get();
    ASSERT_TRUE(job->Start());
    EXPECT_TRUE(WaitFor([&] { return hold.held.load(); })) << "the job never came to block 30";
    std::thread deleter([&] { job.reset(); });  // returns only when the thread has ended
    EXPECT_TRUE(WaitFor([&] { return watched->StopAsked(); })) << "the deletion asked no stop";
    hold.release = true;
    deleter.join();
    platform::g_readFaultHook = nullptr;
    g_heldRead = nullptr;

    // The job's thread has ended: all it told is in the queue.
    int progress = 0, done = 0;
    bool doneLast = true;
    unsigned status = 0xFFFF;
    while (auto m = queue.Take(std::chrono::milliseconds(0))) {
        if (done) doneLast = false;
        if (m->kind == fixture::JobEvent::kProgress) ++progress;
        if (m->kind == fixture::JobEvent::kEnded) {
            ++done;
            status = static_cast<unsigned>(m->result.status);
        }
    }
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(doneLast);
    EXPECT_EQ(status, kConvOk);
    EXPECT_EQ(progress, 30) << "the block in hand is finished, no further one begun";
    auto rows = DataRows(fixture::ReadFileText(dir.PathUtf8("a.csv")));
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(progress) * 2000u);
}

// Let the first reads or writes through, then throw as an exhausted
// allocator would, or fail the write as a failing disk does.
std::atomic<int> g_callsBeforeFault{0};
bool ThrowAfterSomeCalls() {
    if (g_callsBeforeFault.fetch_sub(1) <= 0) throw std::bad_alloc();
    return true;
}
bool FailAfterSomeCalls() {
    return g_callsBeforeFault.fetch_sub(1) > 0;
}

// A fault on the job's thread (a read) or on its writer's thread (a write)
// after five whole blocks: one done message, last, with the fault's status;
// progress for exactly the blocks written; a failed write leaves those
// blocks and names the system's reason.
TEST(FileConv, FaultsOnEitherThreadEndWithOneDoneMessage) {
    struct Case {
        const char* what;
        bool onWrite;
        platform::ReadFaultHook hook;
        int callsBefore;
        ConvStatus status;
    };
    const Case cases[] = {
        // Reads: the header, one record, then one per block.
        {"read throws", false, &ThrowAfterSomeCalls, 2 + 5, kConvInternalError},
        // Writes: the settings block, then one per block (10 rows each).
        {"write throws", true, &ThrowAfterSomeCalls, 1 + 5, kConvInternalError},
        {"write fails", true, &FailAfterSomeCalls, 1 + 5, kConvWriteFailed},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto w = fixture::Wfm::Typical({fixture::Ramp(1000)});
        fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
        ASSERT_EQ(RunJob(dir.Path("a.wfm"), dir.Path("whole.csv")).status, kConvOk);
        g_callsBeforeFault = c.callsBefore;
        (c.onWrite ? platform::g_writeFaultHook : platform::g_readFaultHook) = c.hook;
        fixture::JobEvents queue;
        auto job = std::make_unique<CFileConv>(dir.Path("a.wfm"), queue, dir.Path("a.csv"));
        ASSERT_TRUE(job->Start());
        int progress = 0, done = 0;
        bool doneLast = true;
        unsigned status = 0xFFFF;
        JobResult result;
        while (auto m =
                   queue.Take(done ? std::chrono::milliseconds(200) : std::chrono::seconds(60))) {
            if (done) doneLast = false;
            if (m->kind == fixture::JobEvent::kProgress) ++progress;
            if (m->kind == fixture::JobEvent::kEnded) {
                ++done;
                status = static_cast<unsigned>(m->result.status);
                result = std::move(m->result);
            }
        }
        job->StopAndWait();
        platform::g_readFaultHook = nullptr;
        platform::g_writeFaultHook = nullptr;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(done, 1) << c.what;
        EXPECT_TRUE(doneLast) << c.what;
        EXPECT_EQ(progress, 5) << c.what;
        if (c.status == kConvWriteFailed) {
            EXPECT_EQ(result.output, OutputFailure::kWrite);
            EXPECT_EQ(result.reason.Code(), platform::kWriteFaultError);
            const std::string whole = fixture::ReadFileText(dir.PathUtf8("whole.csv"));
            const std::string kept = fixture::ReadFileText(dir.PathUtf8("a.csv"));
            EXPECT_EQ(DataRows(kept).size(), 50u);
            EXPECT_EQ(kept, whole.substr(0, kept.size()));
        }
        job.reset();
        // The job's files are closed: the CSV can be removed at once.
        if (fixture::FileExists(dir.PathUtf8("a.csv"))) {
            std::error_code ec;
            EXPECT_TRUE(std::filesystem::remove(std::filesystem::path(dir.Path("a.csv").str()), ec))
                << c.what << ": " << ec.message();
        }
    }
}

TEST(FileConv, ReplacesAnExistingLongerFile) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(300)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    ASSERT_EQ(RunJob(dir.Path("a.wfm"), dir.Path("fresh.csv")).status, kConvOk);
    fixture::WriteFileBytes(dir.PathUtf8("old.csv"), std::vector<std::uint8_t>(100000, 'x'));
    ASSERT_EQ(RunJob(dir.Path("a.wfm"), dir.Path("old.csv")).status, kConvOk);
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("old.csv")),
              fixture::ReadFileText(dir.PathUtf8("fresh.csv")));
}

}  // namespace
