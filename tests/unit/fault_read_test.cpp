// Faults in the reading of the waveform file, injected through the platform's
// read hook: a read that fails on its Nth call, a file that shrinks between the
// header and the samples, a file deleted while it is read, and jobs deleted
// while they are held inside a read. Each ends in the right status, and the CSV
// file is then an exact prefix of the complete one, cut at a block boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "conv/job/file_conv.h"
#include "platform/fault_injection.h"
#include "tests/support/job_events.h"
#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::FsPath;
using fixture::RunJob;
using fixture::TempDir;

// What the hook does, by the number of the read call (from 1: the header,
// then one per channel record, then one per channel with data in each block).
struct ReadPlan {
    int failAt = 0;    // this call delivers nothing
    int shrinkAt = 0;  // before this call the file is cut to `shrinkTo` bytes
    std::uintmax_t shrinkTo = 0;
    int removeAt = 0;  // before this call the file is deleted (if the system lets it)
    int pauseAt = 0;   // this call waits until `release` is set
    std::string path;  // the waveform file, UTF-8
    std::atomic<int> calls{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> release{false};
};

std::atomic<ReadPlan*> g_plan{nullptr};

bool FollowPlan() {
    ReadPlan& p = *g_plan.load();
    const int n = ++p.calls;
    std::error_code ec;
    if (n == p.shrinkAt) std::filesystem::resize_file(FsPath(p.path), p.shrinkTo, ec);
    if (n == p.removeAt) std::filesystem::remove(FsPath(p.path), ec);
    if (n == p.pauseAt) {
        p.paused = true;
        while (!p.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return n != p.failAt;
}

// Installs the plan for the life of the object; the job must have ended first.
class ScopedReadPlan {
  public:
    explicit ScopedReadPlan(ReadPlan& plan) {
        g_plan = &plan;
        platform::g_readFaultHook = &FollowPlan;
    }
    ~ScopedReadPlan() {
        platform::g_readFaultHook = nullptr;
        g_plan = nullptr;
    }
    ScopedReadPlan(const ScopedReadPlan&) = delete;
    ScopedReadPlan& operator=(const ScopedReadPlan&) = delete;
};

// The first `lines` lines (CR LF ended) of a text.
std::string FirstLines(const std::string& text, std::size_t lines) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        p = text.find("\r\n", p);
        if (p == std::string::npos) return text;
        p += 2;
    }
    return text.substr(0, p);
}

constexpr std::size_t kMetadataLines = 21;

// Two channels of 1000 samples: blocks of 10 rows, two reads per block. Read
// calls: 1 the header, 2 and 3 the records, then 4 + 2 (b - 1) + j for
// channel j of block b.
class FaultRead : public testing::Test {
  protected:
    void SetUp() override {
        wfm = fixture::Wfm::Typical({fixture::Ramp(1000), fixture::Ramp(1000, 50)});
        fixture::WriteFileBytes(dir.PathUtf8("ref.wfm"), wfm.Bytes());
        auto r = RunJob(dir.Path("ref.wfm"), dir.Path("ref.csv"));
        ASSERT_EQ(r.status, kConvOk);
        reference = fixture::ReadFileText(dir.PathUtf8("ref.csv"));
        ASSERT_EQ(reference, FirstLines(reference, kMetadataLines + 1000));
    }
    static int CallOf(int block, int channel) { return 4 + 2 * (block - 1) + channel; }
    // The complete CSV cut after `blocks` blocks.
    std::string After(int blocks) const {
        return FirstLines(reference, kMetadataLines + 10 * static_cast<std::size_t>(blocks));
    }
    // A fresh copy of the waveform file, converted with the plan in force.
    fixture::JobRun Convert(ReadPlan& plan, const std::string& name) {
        const std::string src = name + ".wfm";
        fixture::WriteFileBytes(dir.PathUtf8(src), wfm.Bytes());
        plan.path = dir.PathUtf8(src);
        ScopedReadPlan scoped(plan);
        return RunJob(dir.Path(src), dir.Path(name + ".csv"));
    }

    TempDir dir;
    fixture::Wfm wfm;
    std::string reference;
};

TEST_F(FaultRead, NthReadFailsWithWholeBlocksOnly) {
    struct Case {
        const char* name;
        int failAt;
        unsigned status;
        int progress;  // also the number of whole blocks in the CSV
    } cases[] = {
        {"header", 1, kConvBadHeader, 0},
        {"first record", 2, kConvBadHeader, 0},
        {"last record", 3, kConvBadHeader, 0},
        {"block 1, channel 1", CallOf(1, 0), kConvReadShort, 0},
        {"block 1, channel 2", CallOf(1, 1), kConvReadShort, 0},
        {"block 37, channel 2", CallOf(37, 1), kConvReadShort, 36},
        {"block 100, channel 1", CallOf(100, 0), kConvReadShort, 99},
        {"block 100, channel 2", CallOf(100, 1), kConvReadShort, 99},
        {"after the last read", CallOf(101, 0), kConvOk, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadPlan plan;
        plan.failAt = c.failAt;
        auto r = Convert(plan, "n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.progress, c.progress);
        EXPECT_EQ(r.doneCount, 1);
        EXPECT_TRUE(r.orderOk);
        if (c.status == kConvBadHeader) {
            EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("n.csv")));
        } else {
            EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("n.csv")), After(c.progress));
        }
        std::error_code ec;
        std::filesystem::remove(FsPath(dir.PathUtf8("n.csv")), ec);
    }
}

TEST_F(FaultRead, SourceShrinksBetweenHeaderAndSamples) {
    const std::uint32_t data = wfm.channels[0].record.dataOffset;
    struct Case {
        const char* name;
        int shrinkAt;
        std::uintmax_t shrinkTo;
        int progress;
    } cases[] = {
        {"to nothing before block 1", CallOf(1, 0), 0, 0},
        {"to its records before block 1", CallOf(1, 0), data, 0},
        // Channel 1 keeps 495 samples: block 50 (samples 490 to 499) is short.
        {"mid-data before block 50", CallOf(50, 0), data + 495u, 49},
        {"by one byte before block 100", CallOf(100, 0), data + 1999u, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadPlan plan;
        plan.shrinkAt = c.shrinkAt;
        plan.shrinkTo = c.shrinkTo;
        auto r = Convert(plan, "s");
        EXPECT_EQ(r.status, kConvReadShort);
        EXPECT_EQ(r.progress, c.progress);
        EXPECT_EQ(r.doneCount, 1);
        EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("s.csv")), After(c.progress));
    }
}

// Deleting the waveform file while it is read loses nothing: Windows refuses
// to delete a file that the job holds open, and POSIX systems keep its data
// readable through the open file until the job closes it.
TEST_F(FaultRead, SourceDeletedWhileReadCompletes) {
    ReadPlan plan;
    plan.removeAt = CallOf(10, 0);
    auto r = Convert(plan, "d");
    EXPECT_EQ(r.status, kConvOk);
    EXPECT_EQ(r.progress, 100);
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("d.csv")), reference);
}

// The job's thread against its owner, with the job held inside a read so that
// the order of events is fixed: a deletion during a block lets that block
// finish and be reported, then the job ends with code 0 and whole blocks.
class FaultThreads : public FaultRead {
  protected:
    struct Outcome {
        int progress = 0;
        int done = 0;
        unsigned status = 0xFFFF;
        bool deleterWaited = false;  // the deletion waited for the held job
    };

    Outcome DeleteWhileHeld(int pauseAt, const std::string& name) {
        Outcome o;
        const std::string src = name + ".wfm";
        fixture::WriteFileBytes(dir.PathUtf8(src), wfm.Bytes());
        ReadPlan plan;
        plan.pauseAt = pauseAt;
        plan.path = dir.PathUtf8(src);
        ScopedReadPlan scoped(plan);

        fixture::JobEvents queue;
        auto job = std::make_unique<CFileConv>(dir.Path(src), queue, dir.Path(name + ".csv"));
        if (!job->Start()) return o;
        for (int i = 0; i < 10000 && !plan.paused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(plan.paused.load());

        // The deletion, once begun, must not return while the job is held:
        // it returns after the release, which comes only after it has begun
        // and been given a while to return early.
        std::atomic<bool> begun{false};
        std::atomic<bool> returnedHeld{false};
        std::atomic<bool> returned{false};
        std::thread deleter([&] {
            begun = true;
            job.reset();
            returnedHeld = !plan.release.load();
            returned = true;
        });
        for (int i = 0; i < 10000 && !begun; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 200 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool begunWhileHeld = begun.load();
        plan.release = true;
        deleter.join();
        o.deleterWaited = begunWhileHeld && !returnedHeld;

        // The deletion has waited for the job's thread: all it told is queued.
        while (auto m = queue.Take(std::chrono::milliseconds(0))) {
            if (m->kind == fixture::JobEvent::kProgress) {
                EXPECT_EQ(o.done, 0) << "progress after the end";
                ++o.progress;
            } else if (m->kind == fixture::JobEvent::kEnded) {
                ++o.done;
                o.status = static_cast<unsigned>(m->result.status);
            }
        }
        return o;
    }
};

TEST_F(FaultThreads, DeletingAJobHeldInABlockFinishesThatBlock) {
    Outcome o = DeleteWhileHeld(CallOf(20, 1), "b");
    EXPECT_TRUE(o.deleterWaited);
    EXPECT_EQ(o.done, 1);
    EXPECT_EQ(o.status, kConvOk);
    EXPECT_EQ(o.progress, 20);
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("b.csv")), After(20));
}

TEST_F(FaultThreads, DeletingAJobBeforeItsFirstBlockLeavesTheMetadataOnly) {
    Outcome o = DeleteWhileHeld(2, "m");  // held in reading its first record
    EXPECT_TRUE(o.deleterWaited);
    EXPECT_EQ(o.done, 1);
    EXPECT_EQ(o.status, kConvOk);
    EXPECT_EQ(o.progress, 0);
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("m.csv")), After(0));
}

TEST_F(FaultThreads, DeletingAJobRightAfterItsStartKeepsWholeBlocks) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fixture::JobEvents queue;
        auto job = std::make_unique<CFileConv>(dir.Path("ref.wfm"), queue, dir.Path("r.csv"));
        ASSERT_TRUE(job->Start());
        job.reset();
        // A job that had ended by itself is not waited for: its end may come
        // after the deletion, and nothing after its end.
        int progress = 0, done = 0;
        unsigned status = 0xFFFF;
        while (auto m =
                   queue.Take(done ? std::chrono::milliseconds(0) : std::chrono::seconds(60))) {
            progress += m->kind == fixture::JobEvent::kProgress;
            if (m->kind == fixture::JobEvent::kEnded) {
                ++done;
                status = static_cast<unsigned>(m->result.status);
            }
        }
        EXPECT_EQ(done, 1);
        EXPECT_EQ(status, kConvOk);
        EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("r.csv")), After(progress));
    }
}

}  // namespace
