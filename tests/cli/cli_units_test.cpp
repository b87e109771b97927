// The pieces of wfm2csv that decide something on their own: output paths,
// option parsing, status reasons, the progress bar's text and --info's numbers.
#include <gtest/gtest.h>

#include "cli/batch_report.h"
#include "cli/error_line.h"
#include "cli/human_units.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/progress_view.h"
#include "cli/visible_text.h"
#include "conv/conv_status.h"
#include "conv/plan/input_walk.h"
#include "conv/plan/paths.h"
#include "conv/plan/plan.h"
#include "platform/fault_injection.h"
#include "platform/path_text.h"
#include "tests/support/wfm_fixture.h"

namespace {

TEST(OutputPathFor, ReplacesTheLastExtensionOfTheFileName) {
    struct Case {
        const char* input;
        const char* extension;
        const char* output;
    } cases[] = {
        {"run1.wfm", ".csv", "run1.csv"},
        {"run1.bin", ".csv", "run1.csv"},
        {"a.b.wfm", ".csv", "a.b.csv"},
        {"caps/run1.WFM", ".csv", "caps/run1.csv"},
        {"/data/x.csv", ".csv", "/data/x.csv"},
        {"run1.wfm", ".npy", "run1.npy"},
        // Never at a dot of a folder's name; a leading dot starts a name.
        {"v1.2/capture", ".csv", "v1.2/capture.csv"},
        {"./capture", ".csv", "./capture.csv"},
        {"../run", ".wav", "../run.wav"},
        {"run.", ".csv", "run.csv"},
        {".hidden", ".csv", ".hidden.csv"},
#ifdef _WIN32
        {"C:\\v1.2\\capture", ".csv", "C:\\v1.2\\capture.csv"},
        {"C:run.wfm", ".csv", "C:run.csv"},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan::OutputPathFor(c.input, c.extension), c.output) << c.input;
}

TEST(OutputPathIn, PutsTheFileNameIntoTheFolder) {
    EXPECT_EQ(plan::OutputPathIn("out/", "caps.v2/run1.wfm", ".csv"), "out/run1.csv");
    EXPECT_EQ(plan::OutputPathIn("", "caps.v2/run1.wfm", ".svg"), "run1.svg");
#ifdef _WIN32
    EXPECT_EQ(plan::OutputPathIn("out", "caps.v2/run1.wfm", ".csv"), "out\\run1.csv");
    EXPECT_EQ(plan::OutputPathIn("C:\\out", "D:\\caps\\run1.wfm", ".csv"), "C:\\out\\run1.csv");
#else
    EXPECT_EQ(plan::OutputPathIn("out", "caps.v2/run1.wfm", ".csv"), "out/run1.csv");
#endif
}

TEST(Paths, RoundTripThroughThePathType) {
    const std::string name = "波形 ü.wfm";
    EXPECT_EQ(platform::ToUtf8(platform::ToPath(name)), name);
#ifdef _WIN32
    EXPECT_EQ(platform::ToPath(name).GetLength(), 8);  // UTF-16 code units
#endif
}

cli::ParseOutcome Parse(std::vector<std::string> args) {
    return cli::ParseOptions(args, 4);
}

TEST(Options, Defaults) {
    auto p = Parse({"a.wfm", "b.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->inputs, (std::vector<std::string>{"a.wfm", "b.wfm"}));
    EXPECT_EQ(p.options->jobs, 4u);
    EXPECT_FALSE(p.options->force);
    EXPECT_FALSE(p.options->noClobber);
    EXPECT_FALSE(p.options->quiet);
    EXPECT_FALSE(p.options->verbose);
    EXPECT_FALSE(p.options->info);
    EXPECT_TRUE(p.options->output.empty());
    EXPECT_TRUE(p.options->outputDir.empty());
}

TEST(Options, EveryOption) {
    auto p = Parse({"-f", "-q", "-j", "2", "-d", "out", "--", "-odd.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->force);
    EXPECT_TRUE(p.options->quiet);
    EXPECT_EQ(p.options->jobs, 2u);
    EXPECT_EQ(p.options->outputDir, "out");
    EXPECT_EQ(p.options->inputs, (std::vector<std::string>{"-odd.wfm"}));

    p = Parse({"--output", "x.csv", "a.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->output, "x.csv");
    p = Parse({"--info", "a.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->info);
    p = Parse({"-n", "-v", "--jobs", "256", "a.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(p.options->noClobber);
    EXPECT_TRUE(p.options->verbose);
    EXPECT_EQ(p.options->jobs, 256u);
    p = Parse({"-C", "CH3,1", "--time", "-F", "npy", "-o", "-", "a.wfm"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->channels, "CH3,1");
    EXPECT_TRUE(p.options->time);
    EXPECT_EQ(p.options->output, cli::kStandardOutput);
}

// The usage error of a command line: its options', or what its request asks
// that no input can mend (both exit with 2 before anything is read).
std::string UsageOf(const std::vector<std::string>& args) {
    const cli::ParseOutcome p = Parse(args);
    if (!p.options) return p.exitCode == cli::kExitUsage ? p.err : "";
    const std::string usage = plan::CheckRequest(cli::RequestOf(*p.options));
    return usage.empty() ? "" : cli::UsageText(usage);
}

TEST(Options, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> bad = {
        {},                                     // no file
        {"--bogus", "a.wfm"},                   // unknown option
        {"-j", "0", "a.wfm"},                   // no jobs
        {"-j", "x", "a.wfm"},                   // not a number
        {"-o", "x.csv", "a.wfm", "b.wfm"},      // -o with two inputs
        {"-o", "x.csv", "-d", "out", "a.wfm"},  // both
        {"--info", "-f", "a.wfm"},              // nothing to replace
        {"-j", "a.wfm"},                        // the file taken for the number
        {"-j", "257", "a.wfm"},                 // too many
        {"-f", "-n", "a.wfm"},                  // replace and skip
        {"-q", "-v", "a.wfm"},                  // silent and talkative
        {"-o", "-", "a.wfm", "b.wfm"},          // standard output takes one
        {"-o", "-", "--describe", "a.wfm"},     // no file beside standard output
        {"--time", "-F", "wav", "a.wfm"},       // no time column in WAV
        {"-C", "", "a.wfm"},                    // no channels
        {"--info", "-C", "1", "a.wfm"},         // nothing is written
        {"-n", "-o", "-", "a.wfm"},             // no file to skip
        {"-F", "csv", "-o", "x.npy", "a.wfm"},  // -F against the name's format
        {"--plain", "-F", "npy", "a.wfm"},      // no settings block to leave out
        {"--plain", "-o", "x.wav", "a.wfm"},    // nor in the name's format
        {"--info", "--plain", "a.wfm"},         // nothing is written
    };
    for (const auto& args : bad) {
        const std::string usage = UsageOf(args);
        EXPECT_EQ(usage.rfind("wfm2csv: ", 0), 0u) << usage;
        EXPECT_TRUE(Parse(args).out.empty());
    }
}

// Without -F the output's extension names the format; none known keeps CSV.
TEST(Options, FormatFromTheOutputName) {
    const struct {
        std::vector<std::string> args;
        const char* format;
    } cases[] = {
        {{"-o", "x.npy", "a.wfm"}, "npy"},
        {{"-o", "dir/X.MAT", "a.wfm"}, "mat"},
        {{"-o", "run.1.wav", "a.wfm"}, "wav"},
        {{"-o", "x.txt", "a.wfm"}, "csv"},
        {{"-o", "x", "a.wfm"}, "csv"},
        {{"-o", ".npy", "a.wfm"}, "csv"},      // a hidden name, no extension
        {{"-o", "out.mat/", "a.wfm"}, "csv"},  // a folder's dot
        {{"-o", "-", "a.wfm"}, "csv"},         // standard output has no name
        {{"-F", "npy", "-o", "x.dat", "a.wfm"}, "npy"},
        {{"-F", "mat", "-o", "x.mat", "a.wfm"}, "mat"},
        {{"-F", "npy", "-d", "out.json", "a.wfm"}, "npy"},
    };
    for (const auto& c : cases) {
        auto p = Parse(c.args);
        ASSERT_TRUE(p.options) << c.args[1] << " " << p.err;
        const OutputFormat* format = plan::FormatOf(cli::RequestOf(*p.options));
        ASSERT_TRUE(format) << c.args[1];
        EXPECT_STREQ(format->id, c.format) << c.args[1];
    }
    const std::string usage = UsageOf({"-F", "csv", "-o", "x.npy", "a.wfm"});
    EXPECT_NE(usage.find(".npy is the npy format's extension"), std::string::npos) << usage;
}

TEST(Options, HelpAndVersionGoToStandardOutput) {
    auto p = Parse({"--version"});
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.out,
              "wfm2csv 1.0.0.1\nCopyright (c) the Korvane developers. MIT License: see LICENSE.\n");
    p = Parse({"-h"});
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_NE(p.out.find("Usage: wfm2csv"), std::string::npos);
    EXPECT_NE(p.out.find("--force"), std::string::npos);
}

TEST(StatusReason, EveryCodeHasItsOwnText) {
    std::vector<std::string> seen;
    for (unsigned code = kConvOk; code <= kConvRowsOutside; ++code) {
        std::string reason = cli::StatusReason(code);
        EXPECT_NE(reason, "unknown error") << code;
        for (const auto& s : seen) EXPECT_NE(s, reason);
        seen.push_back(reason);
    }
    EXPECT_STREQ(cli::StatusReason(kConvNotWaveform), "not a waveform file");
    EXPECT_STREQ(cli::StatusReason(kConvRowsOutside + 1), "unknown error");
    EXPECT_EQ(cli::StatusLine("run1.wfm", "not a waveform file", 7),
              "wfm2csv: run1.wfm: not a waveform file (status 7)");
}

TEST(ProgressView, RendersOverallAndPerFileProgress) {
    cli::ProgressView view(false, 4);
    EXPECT_EQ(view.Render(80, 0), "[----------------]   0%  0/4  0:00");
    view.Started(0, "a.wfm");
    view.Started(1, "b.wfm");
    for (int i = 0; i < 50; ++i) view.Step(0);
    for (int i = 0; i < 30; ++i) view.Step(1);
    view.Finished(2);  // a file that failed before it started still counts
    EXPECT_EQ(view.Render(80, 0.5), "[#######---------]  45%  1/4  0:00  a.wfm  50%  b.wfm  30%");
    for (int i = 0; i < 500; ++i) view.Step(0);  // never past 100 per file
    view.Finished(0);
    view.Finished(1);
    view.Finished(3);
    EXPECT_EQ(view.Render(80, 75), "[################] 100%  4/4  1:15");
}

TEST(ProgressView, WeighsFilesBySizeForThroughputAndTimeLeft) {
    cli::ProgressView view(false, 3, cli::Chatter::ErrorsOnly);
    view.InputSize(0, 10'000'000);
    view.InputSize(1, 30'000'000);
    view.InputSize(2, 60'000'000);
    view.Skipped("");  // skipped: done, but no work to measure speed by
    view.Finished(0);
    view.Started(1, "b.wfm");
    for (int i = 0; i < 100; ++i) view.Step(1);
    view.Finished(1);
    view.Started(2, "c.wfm");
    for (int i = 0; i < 50; ++i) view.Step(2);
    // 30 MB + 30 MB converted in 12 s: 5 MB/s; 30 MB to go: 6 s.
    EXPECT_EQ(view.Render(80, 12),
              "[###########-----]  70%  2/3  0:12  5.0 MB/s  0:06 left  c.wfm  50%");
    // No guess in the first second.
    EXPECT_EQ(view.Render(80, 0.9), "[###########-----]  70%  2/3  0:00  c.wfm  50%");
}

TEST(ProgressView, SaysItIsStillCountingUntilTheTotalIsKnown) {
    cli::ProgressView view(false, 0);
    view.Counting(1);
    EXPECT_EQ(view.Render(80, 2), "still counting: 1 file found  0:02");
    view.Counting(12000);
    EXPECT_EQ(view.Render(80, 65), "still counting: 12000 files found  1:05");
    view.SetFiles(3);
    view.Finished(0);
    EXPECT_EQ(view.Render(80, 66), "[#####-----------]  33%  1/3  1:06");
}

TEST(IsWaveformName, MatchesTheExtensionsInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"run1.wfm", true}, {"RUN1.WFM", true}, {"a.Bin", true},        {"x.b.bin", true},
        {".wfm", false},    {"wfm", false},     {"run.wfm.txt", false}, {"run.csv", false},
        {"run.wf", false},  {"run1bin", false},
    };
    for (const auto& [name, waveform] : cases)
        EXPECT_EQ(plan::IsWaveformName(name), waveform) << name;
}

TEST(FileList, NamesPerLineAndAFailedReadIsNoList) {
    fixture::TempDir dir;
    const std::string list = dir.PathUtf8("list.txt");
    fixture::WriteFileBytes(list, {'a', '.', 'w', 'f', 'm', '\r', '\n', '\n', 'b', ' ', 'c'});
    const plan::FileList read = plan::ReadFileList(list, false);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.names, (std::vector<std::string>{"a.wfm", "b c"}));

    // A read that fails part way (a pipe, a network share) must not pass
    // for the end of a shorter list.
    platform::g_readFaultHook = [] { return false; };
    const plan::FileList failed = plan::ReadFileList(list, false);
    platform::g_readFaultHook = nullptr;
    EXPECT_NE(failed.error, "");
    EXPECT_TRUE(failed.names.empty());
}

// No path holds a NUL byte: a line holding one is refused by its number
// (blank lines count), the others are taken; a NUL-separated list has none.
TEST(FileList, ALineHoldingANulIsRefusedTheOthersTaken) {
    fixture::TempDir dir;
    const std::string list = dir.PathUtf8("list.txt");
    const std::string text("a.wfm\n\nb.wfm\0x\r\nc.wfm\n\0\nd.w\0", 28);
    fixture::WriteFileBytes(list, std::vector<std::uint8_t>(text.begin(), text.end()));
    const plan::FileList lines = plan::ReadFileList(list, false);
    EXPECT_EQ(lines.error, "");
    EXPECT_EQ(lines.names, (std::vector<std::string>{"a.wfm", "c.wfm"}));
    const std::string why = ": a name holds a NUL byte (use -0 for NUL-separated lists)";
    EXPECT_EQ(lines.refused,
              (std::vector<std::string>{"line 3" + why, "line 5" + why, "line 6" + why}));

    const plan::FileList nul = plan::ReadFileList(list, true);
    EXPECT_EQ(nul.names, (std::vector<std::string>{"a.wfm\n\nb.wfm", "x\r\nc.wfm\n", "\nd.w"}));
    EXPECT_TRUE(nul.refused.empty());
}

TEST(ReportLine, IsOneJsonObjectWithEveryMemberInOrder) {
    cli::FileOutcome o{"dir/a \"b\"\n.wfm", "out/a.csv",        "csv", 1,
                       "cannot open",       "Permission denied"};
    o.rows = 3;
    o.bytes = 42;
    o.seconds = 0.5;
    EXPECT_EQ(cli::ReportLine(o),
              R"({"input":"dir/a \"b\"\n.wfm","output":"out/a.csv","format":"csv","status":1,)"
              R"("sentence":"cannot open","reason":"Permission denied","rows":3,"bytes":42,)"
              R"("seconds":0.5,"skipped":false})");
    // A name that is not UTF-8 still makes a line.
    o.input = "bad\xff.wfm";
    EXPECT_NE(cli::ReportLine(o).find("bad\xef\xbf\xbd.wfm"), std::string::npos);
}

// A name that is not UTF-8 shows U+FFFD in its member and is given byte for
// byte, in base64, right after it; a UTF-8 name has no such member.
TEST(ReportLine, NamesNotUtf8KeepTheirBytesInBase64) {
    cli::FileOutcome o{
        "bad\xff.wfm", "out/bad\xff.csv", "csv", 2, "the waveform file is empty", ""};
    EXPECT_EQ(cli::ReportLine(o),
              "{\"input\":\"bad\xef\xbf\xbd.wfm\",\"input_base64\":\"YmFk/y53Zm0=\","
              "\"output\":\"out/bad\xef\xbf\xbd.csv\",\"output_base64\":\"b3V0L2JhZP8uY3N2\","
              "\"format\":\"csv\",\"status\":2,\"sentence\":\"the waveform file is empty\","
              "\"reason\":\"\",\"rows\":0,\"bytes\":0,\"seconds\":0.0,\"skipped\":false}");

    // (input, output, their bytes in base64, or null for a UTF-8 name)
    struct Case {
        std::string input;
        std::string output;
        const char* inputBase64;
        const char* outputBase64;
    } cases[] = {
        {"\xed\xa0\x80.wfm", "a.csv", "7aCALndmbQ==", nullptr},  // a surrogate
        {"a.wfm", "\xc0\xaf", nullptr, "wK8="},                  // an overlong form
        {"a\xe6\x95", "-", "YeaV", nullptr},                     // cut short
        {"x\xf4\x90\x80\x80", "", "ePSQgIA=", nullptr},          // past U+10FFFF
        {"caps/数据/\xff", "csv/\xff", "Y2Fwcy/mlbDmja4v/w==", "Y3N2L/8="},
        {"caps/数据/メモ.wfm", "csv/メモ.csv", nullptr, nullptr},
        {"\xf0\x9f\x98\x80\x7f.wfm", "two\nlines.csv", nullptr, nullptr},
        {"", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        o.input = c.input;
        o.output = c.output;
        const std::string line = cli::ReportLine(o);
        SCOPED_TRACE(line);
        if (c.inputBase64) {
            EXPECT_NE(line.find(std::string("\",\"input_base64\":\"") + c.inputBase64 +
                                "\",\"output\":\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(line.rfind("{\"input\":\"" + c.input + "\",\"output\":\"", 0), 0u);
            EXPECT_EQ(line.find("input_base64"), std::string::npos);
        }
        if (c.outputBase64) {
            EXPECT_NE(line.find(std::string("\",\"output_base64\":\"") + c.outputBase64 +
                                "\",\"format\":\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(line.find("output_base64"), std::string::npos);
        }
    }
}

TEST(ProgressView, FitsTheTerminal) {
    cli::ProgressView view(false, 2);
    const std::string name = "a-rather-long-capture-name-from-the-night-shift-17.wfm";
    view.Started(0, name);
    view.Started(1, "b.wfm");
    for (int width : {20, 40, 60, 80, 200}) {
        const std::string text = view.Render(width, 3600);
        EXPECT_LE(cli::DisplayWidth(text), width - 1) << text;
        // A name is shortened in the middle, never cut before its percentage.
        if (width >= 60) {
            EXPECT_NE(text.find("17.wfm   0%"), std::string::npos) << text;
        }
    }
    EXPECT_NE(view.Render(200, 0).find(name + "   0%  b.wfm   0%"), std::string::npos);
    EXPECT_EQ(cli::DisplayWidth("波形a"), 5);
}

TEST(ShortenMiddle, KeepsBothEnds) {
    EXPECT_EQ(cli::ShortenMiddle("run1.wfm", 8), "run1.wfm");
    EXPECT_EQ(cli::ShortenMiddle("capture-from-the-night.wfm", 13), "captu...t.wfm");
    EXPECT_EQ(cli::ShortenMiddle("波形波形波形.wfm", 10), "波....wfm");  // wide ones kept whole
    EXPECT_LE(cli::DisplayWidth(cli::ShortenMiddle("波形波形波形.wfm", 10)), 10);
}

TEST(HumanUnits, SizesAndTimes) {
    EXPECT_EQ(cli::Bytes(0), "0 B");
    EXPECT_EQ(cli::Bytes(999), "999 B");
    EXPECT_EQ(cli::Bytes(216'801), "216 kB");
    EXPECT_EQ(cli::Bytes(1'999'000), "1.9 MB");  // cut, never rounded up
    EXPECT_EQ(cli::Bytes(1'930'000'000), "1.9 GB");
    EXPECT_EQ(cli::Bytes(12'500'000'000'000), "12 TB");
    EXPECT_EQ(cli::Seconds(0.0213), "0.02 s");
    EXPECT_EQ(cli::Seconds(3.24), "3.2 s");
    EXPECT_EQ(cli::Seconds(65), "1:05");
    EXPECT_EQ(cli::Clock(7.9), "0:07");
    EXPECT_EQ(cli::Clock(3725), "1:02:05");
}

TEST(Engineering, ScalesToAPrefix) {
    EXPECT_EQ(cli::Engineering(0.001, "s/div"), "1 ms/div");
    EXPECT_EQ(cli::Engineering(5e-7, "s"), "500 ns");
    EXPECT_EQ(cli::Engineering(-0.0002, "s"), "-200 us");
    EXPECT_EQ(cli::Engineering(0, "V"), "0 V");
    EXPECT_EQ(cli::Engineering(2.5e9, "Sa/s"), "2.5 GSa/s");
    EXPECT_EQ(cli::Engineering(1.0, "V/div"), "1 V/div");
    EXPECT_EQ(cli::Engineering(1e-15, "s"), "0.001 ps");
}

TEST(Visible, EscapesControlCharactersOnly) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"run1.wfm", "run1.wfm"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009b2J"},                                  // C1 control in UTF-8
        {"\xc2\xa0\xe7\xa4\xba", "\xc2\xa0\xe7\xa4\xba"},  // no-break space, a CJK character
        {"C:\\caps\\r\xff.wfm", "C:\\caps\\r\xff.wfm"},    // backslashes, a stray byte
        {"end\xc2", "end\xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::Visible(c.text), c.shown) << c.shown;
}

}  // namespace
