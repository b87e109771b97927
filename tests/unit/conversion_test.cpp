// The conversion run on the calling thread, with no thread of the job's own:
// what it tells its observer, in order, and the one result at its end.
#include "conv/job/conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "conv/job/outcome.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

// Records what the conversion tells, and stops it after `stopAfter` blocks.
class Recorder final : public JobObserver {
  public:
    Recorder(std::atomic<std::int32_t>& running, int stopAfter)
        : m_running(running), m_stopAfter(stopAfter) {}

    void Waiting() override { ++waits; }
    void Progress() override {
        if (ends) ++late;
        if (std::this_thread::get_id() != caller) ++elsewhere;
        if (++progress == m_stopAfter) m_running.store(0);
    }
    void Ended(JobResult r) override {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        ++ends;
        result = std::move(r);
    }

    const std::thread::id caller = std::this_thread::get_id();
    int waits = 0, progress = 0, ends = 0, late = 0, elsewhere = 0;
    JobResult result;

  private:
    std::atomic<std::int32_t>& m_running;
    int m_stopAfter;
};

TEST(Conversion, RunsOnTheCallingThreadAndTellsOneResult) {
    struct Case {
        const char* what;
        const char* source;
        const char* output;
        int stopAfter;  // 0: never stopped
        ConvStatus status;
        JobEnd end;
        int progress;
        std::uint64_t rows;
        OutputFailure::Kind failure;
        bool reason;           // the system's reason is given
        const char* sentence;  // how it begins
    };
    const Case cases[] = {
        {"converted", "a.wfm", "a.csv", 0, kConvOk, JobEnd::kConverted, 100, 1000,
         OutputFailure::kNone, false, "converted"},
        {"stopped after 40 blocks", "a.wfm", "a.csv", 40, kConvOk, JobEnd::kStopped, 40, 400,
         OutputFailure::kNone, false, "the conversion stopped before the end"},
        {"no waveform file", "missing.wfm", "a.csv", 0, kConvOpenFailed, JobEnd::kFailed, 0, 0,
         OutputFailure::kNone, true, "cannot open the waveform file: "},
        {"no folder for the output", "a.wfm", "none/a.csv", 0, kConvCsvCreate, JobEnd::kFailed, 0,
         0, OutputFailure::kCreate, true, "cannot create the CSV file "},
        {"the output is the source", "a.wfm", "a.wfm", 0, kConvCsvCreate, JobEnd::kFailed, 0, 0,
         OutputFailure::kIsSource, false, "the CSV path is the waveform file itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto w = fixture::Wfm::Typical({fixture::Ramp(1000)});
        fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());

        WaveformConversion conversion(dir.Path(c.source), dir.Path(c.output));
        conversion.SetWriting(Writing::kInline);
        std::atomic<std::int32_t> running{1};
        Recorder recorder(running, c.stopAfter);
        conversion.Run(recorder, running);

        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(recorder.late, 0);
        EXPECT_EQ(recorder.elsewhere, 0);
        EXPECT_EQ(recorder.waits, 0);
        EXPECT_EQ(recorder.progress, c.progress);
        const JobResult& r = recorder.result;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.output, c.failure);
        EXPECT_EQ(r.reason.IsSet(), c.reason);
        EXPECT_FALSE(r.held.IsOpen());
        const std::string sentence = OutcomeSentence(r, OutputNaming{c.output});
        EXPECT_EQ(sentence.rfind(c.sentence, 0), 0u) << sentence;
        if (c.end == JobEnd::kFailed) {
            EXPECT_EQ(r.bytes, 0u);
        } else {
            // The job's own rules keep what it wrote, whole or stopped.
            EXPECT_EQ(r.bytes, fixture::ReadFileText(dir.PathUtf8(c.output)).size());
        }
    }
}

// Under the hold rule the settled output comes with the result, for its
// owner to place; dropped, it leaves nothing behind.
TEST(Conversion, HandsTheHeldOutputToItsOwner) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(1000)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    WaveformConversion conversion(dir.Path("a.wfm"), dir.Path("a.csv"));
    OutputRules rules;
    rules.hold = true;
    conversion.SetOutputRules(std::move(rules));
    std::atomic<std::int32_t> running{1};
    Recorder recorder(running, 0);
    conversion.Run(recorder, running);

    ASSERT_EQ(recorder.result.end, JobEnd::kConverted);
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("a.csv")));
    OutputFailure why;
    ASSERT_TRUE(recorder.result.held.Place(why));
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("a.csv")).size(), recorder.result.bytes);
}

// A record running past the end of the file fails the job whichever
// records are written: at the same block, with the same rows before it, as
// when every record is written.
TEST(Conversion, ARecordPastTheEndFailsWhicheverRecordsAreWritten) {
    struct Case {
        const char* what;
        std::vector<std::size_t> records;
    };
    const Case cases[] = {
        {"every record", {}},
        {"the sound one only", {0}},
        {"the sound one twice, the cut one after", {0, 0, 1}},
        {"the cut one only", {1}},
    };
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(1000), fixture::Ramp(1000)});
    std::vector<std::uint8_t> bytes = w.Bytes();
    // The second record's last 300 samples are missing.
    bytes.resize(bytes.size() - 300);
    fixture::WriteFileBytes(dir.PathUtf8("cut.wfm"), bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveformConversion conversion(dir.Path("cut.wfm"), dir.Path("cut.csv"));
        conversion.SetWriting(Writing::kInline);
        JobChoices choices;
        choices.records = c.records;
        conversion.SetChoices(std::move(choices));
        std::atomic<std::int32_t> running{1};
        Recorder recorder(running, 0);
        conversion.Run(recorder, running);
        EXPECT_EQ(recorder.result.status, kConvReadShort);
        EXPECT_EQ(recorder.result.end, JobEnd::kFailed);
        // The blocks before the one reaching past the end (10 rows each).
        EXPECT_EQ(recorder.result.rows, 700u);
        EXPECT_EQ(recorder.progress, 70);
        // The job's own rules keep the rows before the failing block.
        const std::string text = fixture::ReadFileText(dir.PathUtf8("cut.csv"));
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        EXPECT_EQ(lines, 21u + 700u);
        std::remove(dir.PathUtf8("cut.csv").c_str());
    }
}

}  // namespace
