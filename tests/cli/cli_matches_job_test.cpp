// wfm2csv writes exactly what the conversion job writes, and ends with the
// job's status: each file is converted once by the job in this process and
// once by the wfm2csv program, and the two results are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "tests/cli/run_process.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

const std::string kWfm2Csv = WFM2CSV_PATH;

// One input file. The name is also the file's name in the temporary directory, and the batch test
// looks for its output under the same stem, so two cases must not share a stem.
struct Case {
    std::string name;
    fixture::Wfm wfm;
};

// A linear congruential generator modulo 2^32, so a seed gives the same bytes on every run. The
// top byte is taken because the low bits of such a generator repeat after short periods. Seed 1
// steps to 1015568748, whose top byte is 60.
std::vector<std::uint8_t> Pseudorandom(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return v;
}

std::vector<Case> GoodCases() {
    std::vector<Case> cases;
    cases.push_back(
        {"three_lengths.wfm", fixture::Wfm::Typical({fixture::Ramp(250), fixture::Ramp(245, 7),
                                                     fixture::Ramp(150, 128)})});
    cases.push_back({"short.bin", fixture::Wfm::Typical({fixture::Ramp(50)})});

    // Channels of equal length but with different bytes, divisions and offsets, so columns swapped
    // or scaled with another channel's settings would show.
    auto scales = fixture::Wfm::Typical({Pseudorandom(10000, 1), Pseudorandom(10000, 2),
                                         Pseudorandom(10000, 3), Pseudorandom(10000, 4)});
    const double div[] = {0.01, 0.05, 0.005, 2.0};
    const double off[] = {-0.036, 0.012, 0.0, -0.5};
    for (std::size_t i = 0; i < 4; ++i) {
        scales.channels[i].record.verticalDivision = div[i];
        scales.channels[i].record.verticalOffset = off[i];
        // Indices run 3, 2, 1, 0, against the order in which the channels are stored.
        scales.channels[i].record.channelIndex = static_cast<std::int32_t>(3 - i);
    }
    scales.header.samplingFrequency = 2.5e5;
    scales.header.horizontalDivision = 2e-10;
    cases.push_back({"scales.wfm", scales});

    // The empty channel stands between two filled ones, whose lengths differ by a single sample.
    cases.push_back({"with_empty_channel.wfm",
                     fixture::Wfm::Typical({fixture::Ramp(1000), {}, fixture::Ramp(999, 3)})});
    cases.push_back(
        {"larger.wfm", fixture::Wfm::Typical({Pseudorandom(200003, 5), Pseudorandom(150000, 6)})});
    // Paths reach the job unchanged, whatever their characters.
    cases.push_back({"波形 capture.v2.wfm", fixture::Wfm::Typical({fixture::Ramp(777)})});
    // Runs once all records and headers are set. The loop takes a reference, as a copy would lose
    // the layout before the tests call Bytes().
    for (auto& c : cases) c.wfm.Layout();
    return cases;
}

// Equal contents, or where they first differ.
testing::AssertionResult SameFileBytes(const std::string& a, const std::string& b) {
    if (!fixture::FileExists(a)) return testing::AssertionFailure() << a << " is missing";
    const std::string x = fixture::ReadFileText(a);
    const std::string y = fixture::ReadFileText(b);
    if (x == y) return testing::AssertionSuccess();
    // Stops at the first unequal byte, or at the shorter length when one file is the start of the
    // other. For "ab" and "abc" i is 2, and substr(2) of "ab" is an empty string, not an
    // exception.
    std::size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    return testing::AssertionFailure() << a << " (" << x.size() << " bytes) and " << b << " ("
                                       << y.size() << " bytes) differ from byte " << i << ": \""
                                       << x.substr(i, 40) << "\" vs \"" << y.substr(i, 40) << "\"";
}

std::string ErrText(const TempDir& dir) {
    return fixture::ReadFileText(dir.PathUtf8("err.txt"));
}

// Both output names are reused, so from the second case on cli.csv already exists when the program
// runs with -f.
TEST(Wfm2CsvMatchesJob, SameBytesOneFileAtATime) {
    TempDir dir;
    for (const auto& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        fixture::WriteFileBytes(dir.PathUtf8(c.name), c.wfm.Bytes());
        auto job = fixture::RunJob(dir.Path(c.name), dir.Path("job.csv"));
        ASSERT_TRUE(job.started);
        // Ends the test here, since a failed job leaves no reference to compare with.
        ASSERT_EQ(job.status, kConvOk);

        auto run = clitest::RunProcess(
            {kWfm2Csv, "-q", "-f", "-o", dir.PathUtf8("cli.csv"), dir.PathUtf8(c.name)}, {},
            dir.PathUtf8("err.txt"));
        ASSERT_TRUE(run.started) << kWfm2Csv;
        EXPECT_EQ(run.exitCode, 0) << ErrText(dir);
        EXPECT_EQ(ErrText(dir), "");
        EXPECT_TRUE(SameFileBytes(dir.PathUtf8("cli.csv"), dir.PathUtf8("job.csv")));
    }
}

// All inputs go to one run with -j 3, then each output is compared by name, so results mixed up
// between files would show.
TEST(Wfm2CsvMatchesJob, SameBytesInOneBatch) {
    TempDir dir;
    const auto cases = GoodCases();
    std::vector<std::string> args = {kWfm2Csv, "-q", "-j", "3", "-d", dir.PathUtf8("out")};
    for (const auto& c : cases) {
        fixture::WriteFileBytes(dir.PathUtf8(c.name), c.wfm.Bytes());
        args.push_back(dir.PathUtf8(c.name));
    }
    auto run = clitest::RunProcess(args, {}, dir.PathUtf8("err.txt"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0) << ErrText(dir);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = fixture::RunJob(dir.Path(c.name), dir.Path("job.csv"));
        ASSERT_EQ(job.status, kConvOk);
        // Only the last extension is replaced: "short.bin" gives "short.csv", and "capture.v2.wfm"
        // keeps its ".v2".
        const std::string csvName = c.name.substr(0, c.name.rfind('.')) + ".csv";
        EXPECT_TRUE(SameFileBytes(dir.PathUtf8("out/" + csvName), dir.PathUtf8("job.csv")));
    }
}

// Every faulty file of the fuzz corpus: the job's status, and wfm2csv's
// error line with that status and its reason.
TEST(Wfm2CsvMatchesJob, SameStatusForFaultyFiles) {
    TempDir dir;
    const fixture::CorpusManifest manifest = fixture::ReadCorpusManifest();
    // A manifest that can't be read must fail here, or the loop might pass with no file checked.
    ASSERT_EQ(manifest.error, "");
    for (const fixture::CorpusFile& f : fixture::FaultyCorpusFiles(manifest)) {
        SCOPED_TRACE(f.name + ": " + f.what);
        fixture::WriteFileBytes(dir.PathUtf8(f.name), fixture::ReadFileBytes(f.path));
        auto job = fixture::RunJob(dir.Path(f.name), dir.Path("job.csv"));
        // The expected status comes from the manifest, so job and program are both held to it, not
        // just to each other.
        ASSERT_EQ(job.status, f.status);

        auto run =
            clitest::RunProcess({kWfm2Csv, "-o", dir.PathUtf8("cli.csv"), dir.PathUtf8(f.name)}, {},
                                dir.PathUtf8("err.txt"));
        // The exit code is 1 whatever the status; the status itself appears only in the error
        // text.
        EXPECT_EQ(run.exitCode, 1);
        const std::string err = ErrText(dir);
        const std::string line = "wfm2csv: " + dir.PathUtf8(f.name) + ": " + f.sentence +
                                 " (status " + std::to_string(f.status) + ")";
        // The line, with the system's line end.
        EXPECT_EQ(err.substr(0, err.find_first_of("\r\n")), line) << err;
        // The first newline must be the last byte, so a second line fails. With empty text both
        // sides wrap to npos and agree; the comparison above catches that case.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        // No CSV file is left, not even one cut short.
        EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("cli.csv")));
    }
}

}  // namespace
