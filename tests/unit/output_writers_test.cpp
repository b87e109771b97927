// The format modules of conv/formats with the job's sink, driven directly:
// every format writes the same bytes however the job cuts its blocks into
// pieces; the binary headers are laid out as their readers expect; limits,
// texts and the cut-back after a failure are handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conv/csv/csv_header.h"
#include "conv/csv/value_table.h"
#include "conv/formats/description.h"
#include "conv/formats/registry.h"
#include "conv/job/file_conv.h"
#include "conv/job/outcome.h"
#include "conv/job/output_sink.h"
#include "tests/support/job_events.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

// A capture as the writers see it: header, records and each channel's codes.
struct Capture {
    WfmHeader header{};
    std::vector<WfmChannel> channels;
    std::vector<std::vector<std::uint8_t>> codes;

    // Channels of the given lengths and (scale, offset); codes vary per channel.
    static Capture Of(const std::vector<std::uint32_t>& lengths,
                      const std::vector<std::pair<double, double>>& settings) {
        Capture c;
        c.header.samplingFrequency = 1e6;
        for (std::size_t j = 0; j < lengths.size(); ++j) {
            WfmChannel ch{};
            ch.channelIndex = static_cast<std::int32_t>(j);
            ch.verticalDivision = settings[j].first;
            ch.verticalOffset = settings[j].second;
            ch.dataLength = lengths[j];
            c.channels.push_back(ch);
            c.codes.push_back(fixture::Ramp(lengths[j], static_cast<std::uint8_t>(40 * j)));
        }
        c.header.channelCount = static_cast<std::int32_t>(lengths.size());
        return c;
    }
};

// A format's module and a sink over `out`, paired as the job pairs them.
struct Output {
    Output(const OutputFormat& format, platform::File& out, Writing writing)
        : module(format.make()), sink(out, writing) {}
    ConvStatus Begin(const Capture& c, std::uint64_t rows) {
        return sink.Begin(*module, c.header, c.channels, RowShape{rows});
    }
    ConvStatus Rows(const SampleCodes& codes, std::size_t rows) {
        const ConvStatus status = sink.Rows(*module, codes, rows, RowNumbers{.first = next});
        next += rows;
        return status;
    }
    ConvStatus End(ConvStatus status) { return sink.End(*module, status); }

    std::unique_ptr<FormatModule> module;
    std::uint64_t next = 0;  // the row number of the next piece
    OutputSink sink;         // after the module: its lanes compose the module's pieces
};

struct Written {
    ConvStatus begin = kConvOk;
    ConvStatus rows = kConvOk;
    std::vector<std::uint8_t> bytes;
};

// Runs the real module of `format` over the capture, handing it `piece` rows
// at a time (0: all rows at once), as the job hands it pieces of blocks.
// With `read`, the module may read the capture's samples again through it.
Written WriteThrough(const OutputFormat& format, const Capture& c, std::size_t piece,
                     Writing writing = Writing::kInline, const SourceRead& read = {}) {
    TempDir dir;
    const std::string path = dir.PathUtf8(std::string("out") + format.extension);
    Written w;
    {
        platform::File out = platform::File::CreateReplacing(path);
        Output output(format, out, writing);
        if (read) output.module->ReadSource(read);
        // The rows of the capture are its longest record's, as the job
        // gives them (a header-only case hands over no codes).
        std::uint64_t longest = 0;
        for (const WfmChannel& ch : c.channels)
            longest = std::max<std::uint64_t>(longest, ch.dataLength);
        w.begin = output.Begin(c, longest);
        std::size_t rows = 0;
        for (const auto& codes : c.codes) rows = std::max(rows, codes.size());
        if (piece == 0) piece = std::max<std::size_t>(rows, 1);
        for (std::size_t first = 0; w.begin == kConvOk && first < rows; first += piece) {
            SampleCodes codes(c.codes.size());
            for (std::size_t j = 0; j < codes.size(); ++j) {
                const auto& all = c.codes[j];
                if (first < all.size())
                    codes[j].assign(all.begin() + first,
                                    all.begin() + std::min(all.size(), first + piece));
            }
            w.rows = output.Rows(codes, std::min(piece, rows - first));
            if (w.rows != kConvOk) break;
        }
        const ConvStatus end = output.End(w.begin != kConvOk ? w.begin : w.rows);
        if (w.rows == kConvOk) w.rows = end;
    }
    w.bytes = fixture::ReadFileBytes(path);
    return w;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return U32(b, at) | static_cast<std::uint64_t>(U32(b, at + 4)) << 32;
}
std::string Text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + at, b.begin() + at + n);
}

// Two channels sharing their settings, one of their own, ragged lengths.
Capture Ragged() {
    return Capture::Of({200, 130, 0, 200}, {{1.0, 0.0}, {0.05, 0.012}, {1.0, 0.0}, {1.0, 0.0}});
}

TEST(OutputWriters, SameBytesWhateverThePieces) {
    const Capture c = Ragged();
    for (const OutputFormat& format : OutputFormats()) {
        const Written whole = WriteThrough(format, c, 0);
        ASSERT_EQ(whole.begin, kConvOk) << format.id;
        ASSERT_FALSE(whole.bytes.empty()) << format.id;
        for (Writing writing : {Writing::kInline, Writing::kOverlapped}) {
            for (std::size_t piece : {0u, 1u, 3u, 64u, 129u, 131u}) {
                const Written cut = WriteThrough(format, c, piece, writing);
                const bool overlapped = writing == Writing::kOverlapped;
                EXPECT_EQ(cut.rows, kConvOk) << format.id << " " << piece << " " << overlapped;
                EXPECT_EQ(cut.bytes, whole.bytes)
                    << format.id << " in pieces of " << piece << ", overlapped " << overlapped;
            }
        }
    }
}

TEST(OutputWriters, RegistryNamesEachFormatOnce) {
    std::vector<std::string> ids, extensions;
    for (const OutputFormat& f : OutputFormats()) {
        EXPECT_EQ(FindOutputFormat(f.id), &f);
        EXPECT_EQ(f.extension[0], '.') << f.id;
        EXPECT_NE(std::string(f.description), "") << f.id;
        for (const auto& seen : ids) EXPECT_NE(seen, f.id);
        for (const auto& seen : extensions) EXPECT_NE(seen, f.extension);
        ids.emplace_back(f.id);
        extensions.emplace_back(f.extension);
    }
    EXPECT_EQ(std::string(DefaultOutputFormat().id), "csv");
    EXPECT_EQ(FindOutputFormat("CSV"), nullptr);
    EXPECT_EQ(FindOutputFormat(""), nullptr);
}

// The description is found by what it is, wherever the list puts it: the
// one format without samples, which has no time column either.
TEST(OutputWriters, TheDescriptionIsTheOneFormatWithoutSamples) {
    int without = 0;
    for (const OutputFormat& f : OutputFormats()) {
        if (f.samples) continue;
        ++without;
        EXPECT_EQ(&DescriptionFormat(), &f);
        EXPECT_FALSE(f.timeColumn) << f.id;
    }
    EXPECT_EQ(without, 1);
    EXPECT_EQ(std::string(DescriptionFormat().id), "json");
}

// Status 10's reason names what the format cannot hold; the list of every
// format names each limit once, and a format without one gets the bare reason.
TEST(OutputWriters, FormatLimitReasonsNameTheFormatsLimit) {
    EXPECT_EQ(FormatLimitReason(*FindOutputFormat("svg")),
              "the output format cannot hold this capture (svg takes at most 64 channels)");
    EXPECT_EQ(FormatLimitReason(*FindOutputFormat("csv")),
              "the output format cannot hold this capture");
    const std::string all = FormatLimitsReason();
    for (const OutputFormat& f : OutputFormats()) {
        if (!f.limit) continue;
        EXPECT_NE(std::string(f.limit), "") << f.id;
        EXPECT_NE(all.find(std::string(f.id) + " " + f.limit), std::string::npos) << all;
    }
}

// A job's row writer with one table of its own per channel: the reference
// the CSV writer's shared tables must match.
struct OwnTablesJob : CFileConv {
    explicit OwnTablesJob(const std::vector<WfmChannel>& channels)
        : CFileConv(CString(), fixture::Unobserved(), CString()) {
        for (const WfmChannel& c : channels) {
            m_valueTables.emplace_back();
            BuildValueTable(c, m_valueTables.back());
        }
    }
};

TEST(OutputWriters, CsvMatchesTheJobsRowsOfOwnTables) {
    // Sharing a table between channels must not change a byte.
    const Capture c = Ragged();
    const auto bytes = WriteThrough(*FindOutputFormat("csv"), c, 7).bytes;
    const std::string text(bytes.begin(), bytes.end());

    TempDir dir;
    const std::string path = dir.PathUtf8("own.csv");
    {
        platform::File f = platform::File::CreateReplacing(path);
        f.Write(BuildCsvHeader(c.header, c.channels).data(),
                BuildCsvHeader(c.header, c.channels).size());
        OwnTablesJob job(c.channels);
        ASSERT_TRUE(job.WriteCsvRows(c.codes, f));
    }
    EXPECT_EQ(text, fixture::ReadFileText(path));
    EXPECT_NE(text.find("\r\n0,-5.12,-0.188,,-0.32\r\n"), std::string::npos);
}

TEST(OutputWriters, NpyHeaderAsNumpyWritesIt) {
    struct Case {
        std::vector<std::uint32_t> lengths;
        std::string shape;
        std::size_t padding;  // spaces before the final "\n", as numpy 1.24 pads
    } cases[] = {
        {{3, 1}, "(3, 2)", 58},
        {{0}, "(0, 1)", 58},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<double, double>> settings(k.lengths.size(), {1.0, 0.0});
        const auto b =
            WriteThrough(*FindOutputFormat("npy"), Capture::Of(k.lengths, settings), 0).bytes;
        const std::string dict =
            "{'descr': '<f4', 'fortran_order': False, 'shape': " + k.shape + ", }";
        const std::string header = std::string("\x93NUMPY\x01\x00\x76\x00", 10) + dict +
                                   std::string(k.padding, ' ') + "\n";
        ASSERT_GE(b.size(), header.size());
        EXPECT_EQ(Text(b, 0, header.size()), header) << k.shape;
        EXPECT_EQ(header.size() % 64, 0u);
    }
}

// The volts of code k are (k - 128) * scale / 25 - offset (the README's
// formula). Worked out here in another order and in long double, each float32
// written must lie within two float32 steps of the largest term of that sum:
// the double the program computes, in its own order, is off by far less, and
// its float32 then by at most one step.
::testing::AssertionResult NearVolts(float v, std::uint8_t code, const WfmChannel& channel) {
    const long double scale = channel.verticalDivision;
    const long double offset = channel.verticalOffset;
    const long double term = (static_cast<long double>(code) - 128) * scale / 25;
    const long double exact = term - offset;
    const long double largest = std::max({std::fabs(exact), std::fabs(term), std::fabs(offset)});
    const long double tolerance = largest * 0x1p-22L;
    if (std::fabs(static_cast<long double>(v) - exact) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << v << " for code " << int{code} << ", not within " << static_cast<double>(tolerance)
           << " of " << static_cast<double>(exact);
}

TEST(OutputWriters, NpyHoldsTheFloat32OfEachVoltageAndNaNPastTheEnd) {
    const Capture c = Ragged();
    const auto b = WriteThrough(*FindOutputFormat("npy"), c, 5).bytes;
    ASSERT_EQ(b.size(), 128u + 200 * 4 * 4);
    auto at = [&](std::size_t r, std::size_t j) {
        return std::bit_cast<float>(U32(b, 128 + (r * 4 + j) * 4));
    };
    for (std::size_t j = 0; j < c.channels.size(); ++j) {
        for (std::size_t r = 0; r < 200; ++r) {
            if (r < c.codes[j].size())
                EXPECT_TRUE(NearVolts(at(r, j), c.codes[j][r], c.channels[j])) << j << " " << r;
            else
                EXPECT_TRUE(std::isnan(at(r, j))) << j << " " << r;
        }
    }
    // A few values as the README's value formula gives them: channel 1 at
    // 1 V/div (codes 0, 1, ...), channel 2 at 0.05 V/div, 0.012 V offset
    // (codes 40, 41, ...).
    EXPECT_EQ(at(0, 0), -5.12f);   // code 0
    EXPECT_EQ(at(128, 0), 0.0f);   // code 128
    EXPECT_EQ(at(199, 0), 2.84f);  // code 199
    EXPECT_EQ(at(0, 1), -0.188f);  // code 40: -88 * 0.002 - 0.012
    EXPECT_EQ(at(94, 1), 0.0f);    // code 134: 6 * 0.002 - 0.012
    EXPECT_EQ(at(129, 1), 0.07f);  // code 169: 41 * 0.002 - 0.012
}

TEST(OutputWriters, WavHeaders) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> lengths;
        double rate;
        bool rf64;
        std::uint16_t tag;
        std::uint32_t fmtSize;
        std::uint32_t expectedRate;
    } cases[] = {
        {"one channel", {10}, 1e6, false, 3, 18, 1000000},
        {"two channels, rate rounded", {10, 4}, 2499.5, false, 3, 18, 2500},
        {"three channels: extensible", {10, 4, 0}, 1e9, false, 0xFFFE, 40, 1000000000},
        {"past 4 GiB: RF64", {0xFFFFFFFFu, 1}, 1e9, true, 3, 18, 1000000000},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<double, double>> settings(k.lengths.size(), {1.0, 0.0});
        Capture c = Capture::Of(
            k.rf64 ? std::vector<std::uint32_t>(k.lengths.size(), 0) : k.lengths, settings);
        for (std::size_t j = 0; j < k.lengths.size(); ++j) c.channels[j].dataLength = k.lengths[j];
        c.header.samplingFrequency = k.rate;
        // The RF64 case writes its header only: no samples are handed over.
        const auto b = WriteThrough(*FindOutputFormat("wav"), c, 3).bytes;
        const std::size_t channels = k.lengths.size();
        std::uint64_t frames = 0;
        for (auto n : k.lengths) frames = std::max<std::uint64_t>(frames, n);
        const std::uint64_t data = frames * channels * 4;

        std::size_t at = 12;
        EXPECT_EQ(Text(b, 0, 4), k.rf64 ? "RF64" : "RIFF") << k.name;
        EXPECT_EQ(Text(b, 8, 4), "WAVE") << k.name;
        std::uint64_t riff = U32(b, 4);
        if (k.rf64) {
            EXPECT_EQ(riff, 0xFFFFFFFFu);
            EXPECT_EQ(Text(b, 12, 4), "ds64");
            EXPECT_EQ(U32(b, 16), 28u);
            riff = U64(b, 20);
            EXPECT_EQ(U64(b, 28), data);
            EXPECT_EQ(U64(b, 36), frames);
            at += 36;
        }
        EXPECT_EQ(Text(b, at, 4), "fmt ") << k.name;
        EXPECT_EQ(U32(b, at + 4), k.fmtSize) << k.name;
        EXPECT_EQ(U16(b, at + 8), k.tag) << k.name;
        EXPECT_EQ(U16(b, at + 10), channels) << k.name;
        EXPECT_EQ(U32(b, at + 12), k.expectedRate) << k.name;
        EXPECT_EQ(U16(b, at + 20), channels * 4) << k.name;
        EXPECT_EQ(U16(b, at + 22), 32) << k.name;
        if (k.tag == 0xFFFE) {
            EXPECT_EQ(U16(b, at + 24), 22);
            EXPECT_EQ(U16(b, at + 26), 32);
            EXPECT_EQ(Text(b, at + 32, 16),
                      std::string(
                          "\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16));
        }
        at += 8 + k.fmtSize;
        EXPECT_EQ(Text(b, at, 4), "fact") << k.name;
        EXPECT_EQ(U32(b, at + 8), k.rf64 ? 0xFFFFFFFFu : frames) << k.name;
        at += 12;
        EXPECT_EQ(Text(b, at, 4), "data") << k.name;
        EXPECT_EQ(U32(b, at + 4), k.rf64 ? 0xFFFFFFFFu : data) << k.name;
        const std::size_t header = at + 8;
        EXPECT_EQ(riff, header + data - 8) << k.name;
        if (!k.rf64) {
            ASSERT_EQ(b.size(), header + data) << k.name;
            // Padded with 0 V where a channel has ended.
            for (std::size_t j = 0; j < channels; ++j) {
                for (std::size_t r = 0; r < frames; ++r) {
                    const float v = std::bit_cast<float>(U32(b, header + (r * channels + j) * 4));
                    if (r < c.codes[j].size())
                        EXPECT_TRUE(NearVolts(v, c.codes[j][r], c.channels[j]))
                            << k.name << " " << j << " " << r;
                    else
                        EXPECT_EQ(v, 0.0f) << k.name << " " << j << " " << r;
                }
            }
        }
    }
}

TEST(OutputWriters, WavRefusesWhatItCannotState) {
    struct Case {
        const char* name;
        std::size_t channels;
        double rate;
        ConvStatus status;
    } cases[] = {
        {"16383 channels fit", 16383, 1e6, kConvOk},
        {"16384 channels", 16384, 1e6, kConvFormatLimit},
        {"rate 0.5 rounds to 1 Hz", 1, 0.5, kConvOk},
        {"rate 0", 1, 0, kConvFormatLimit},
        {"negative rate", 1, -1e6, kConvFormatLimit},
        {"rate NaN", 1, std::numeric_limits<double>::quiet_NaN(), kConvFormatLimit},
        {"rate past 32 bits", 1, 5e9, kConvFormatLimit},
    };
    for (const Case& k : cases) {
        Capture c = Capture::Of(std::vector<std::uint32_t>(k.channels, 1),
                                std::vector<std::pair<double, double>>(k.channels, {1.0, 0.0}));
        c.header.samplingFrequency = k.rate;
        const Written w = WriteThrough(*FindOutputFormat("wav"), c, 0);
        EXPECT_EQ(w.begin, k.status) << k.name;
        if (k.status != kConvOk) {
            EXPECT_TRUE(w.bytes.empty()) << k.name;
        }
    }
}

TEST(OutputWriters, DescriptionTextsAreAlwaysUtf8) {
    struct Case {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\xE6\xB3\xA2\xE5\xBD\xA2", "\xE6\xB3\xA2\xE5\xBD\xA2"},  // valid UTF-8 kept
        {"Caf\xE9", "Caf\xC3\xA9"},                                // a Latin-1 byte
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                          // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate
        {"\xE6\xB3", "\xC3\xA6\xC2\xB3"},                          // cut short
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four bytes, valid
    };
    for (const Case& k : cases) EXPECT_EQ(AsUtf8(k.bytes), k.utf8) << k.bytes;
}

TEST(OutputWriters, DescriptionHasEveryChannelAndNullForNonFinite) {
    Capture c = Ragged();
    c.header.samplingFrequency = std::numeric_limits<double>::infinity();
    std::memcpy(c.header.deviceName, "Scope\xFF", 6);
    const std::string json = DescribeCapture(c.header, c.channels, RowCount(c.channels), -1);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"deviceName\":\"Scope\xC3\xBF\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"samplingFrequency\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\":\"CH4\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"voltsOfCode0\":-5.12,\"voltsOfCode255\":5.08"), std::string::npos)
        << json;
}

// A failure inside a block (a short read, or a write that failed part-way)
// leaves every whole block and nothing of the failing one.
TEST(OutputWriters, AFailureInsideABlockCutsBackToTheBlockBefore) {
    const Capture c = Ragged();
    for (const OutputFormat& format : OutputFormats()) {
        if (!format.samples) continue;
        for (Writing writing : {Writing::kInline, Writing::kOverlapped}) {
            for (ConvStatus failure : {kConvReadShort, kConvWriteFailed}) {
                const std::string what = std::string(format.id) + " " + std::to_string(failure) +
                                         (writing == Writing::kOverlapped ? " overlapped" : "");
                TempDir dir;
                const std::string path = dir.PathUtf8("out");
                // The sizes are taken once what came before is written.
                std::uint64_t whole = 0, after = 0;
                {
                    platform::File out = platform::File::CreateReplacing(path);
                    Output output(format, out, writing);
                    ASSERT_EQ(output.Begin(c, 200), kConvOk);
                    output.sink.MarkWhole();
                    SampleCodes first(c.codes.size()), second(c.codes.size());
                    for (std::size_t j = 0; j < c.codes.size(); ++j) {
                        const auto& all = c.codes[j];
                        first[j].assign(all.begin(),
                                        all.begin() + std::min<std::size_t>(all.size(), 50));
                        if (all.size() > 50) second[j].assign(all.begin() + 50, all.end());
                    }
                    ASSERT_EQ(output.Rows(first, 50), kConvOk);
                    output.sink.MarkWhole();
                    output.sink.AfterWritten(
                        [&] { whole = static_cast<std::uint64_t>(out.Size()); });
                    ASSERT_EQ(output.Rows(second, 150), kConvOk);
                    output.sink.AfterWritten(
                        [&] { after = static_cast<std::uint64_t>(out.Size()); });
                    EXPECT_EQ(output.End(failure), failure) << what;
                }
                // The picture is drawn at the end: its rows write nothing before.
                if (std::string(format.id) != "svg") {
                    EXPECT_GT(after, whole) << what;
                }
                const auto bytes = fixture::ReadFileBytes(path);
                const auto complete = WriteThrough(format, c, 0).bytes;
                ASSERT_EQ(bytes.size(), whole) << what;
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), complete.begin())) << what;
            }
        }
    }
}

// Collects what a module hands over before its rows.
class HeldPieces final : public Pieces {
  public:
    void Compose(std::size_t bytes, Composition composition) override {
        std::string piece(bytes, '\0');
        piece.resize(composition(piece.data()));
        text += piece;
    }
    bool Put(const void* bytes, std::size_t n) override {
        text.append(static_cast<const char*>(bytes), n);
        return true;
    }
    std::string text;
};

// Level 5 holds at most 2 GiB in a variable: volts (4 bytes a sample), and
// time and num (8 bytes a row) only when they are written. A capture's rows
// are only claimed here: Begin refuses before any of them is read.
TEST(OutputWriters, MatRefusesOnlyAVariableItWritesPastTheLimit) {
    struct Case {
        const char* name;
        std::uint64_t rows;
        std::size_t channels;
        bool time;
        bool chosen;
        ConvStatus status;
    } cases[] = {
        {"300 M rows: volts 1.2 GB, no time", 300'000'000, 1, false, false, kConvOk},
        {"300 M rows with time: 2.4 GB", 300'000'000, 1, true, false, kConvFormatLimit},
        {"300 M chosen rows: num 2.4 GB", 300'000'000, 1, false, true, kConvFormatLimit},
        {"two channels of 300 M: volts 2.4 GB", 300'000'000, 2, false, false, kConvFormatLimit},
        {"volts just under 2 GiB", 536'870'880, 1, false, false, kConvOk},
        {"volts just over 2 GiB", 536'870'912, 1, false, false, kConvFormatLimit},
        {"time under 2 GiB", 268'435'000, 1, true, false, kConvOk},
        {"time and num of 1 M chosen rows", 1'000'000, 1, true, true, kConvOk},
        {"time just over 2 GiB", 268'435'456, 1, true, false, kConvFormatLimit},
    };
    const OutputFormat& mat = *FindOutputFormat("mat");
    for (const Case& k : cases) {
        Capture c = Capture::Of(std::vector<std::uint32_t>(k.channels, 0),
                                std::vector<std::pair<double, double>>(k.channels, {1.0, 0.0}));
        c.header.samplingFrequency = 1e9;
        for (WfmChannel& ch : c.channels) ch.dataLength = static_cast<std::uint32_t>(k.rows);
        RowShape shape{k.rows, k.time};
        shape.plan = WholeCapture(static_cast<std::uint32_t>(k.rows));
        if (k.chosen) {
            // Every row of the capture, as --from 0r chooses them.
            RowChoice choice;
            choice.from = RowBound{RowBound::kRow, 0, 0};
            ASSERT_EQ(PlanRows(choice, static_cast<std::uint32_t>(k.rows), 1e9, shape.plan),
                      kConvOk);
        }
        HeldPieces out;
        EXPECT_EQ(mat.make()->Begin(c.header, c.channels, shape, out), k.status) << k.name;
        EXPECT_EQ(out.text.empty(), k.status != kConvOk) << k.name;
        if (k.status == kConvOk) {
            EXPECT_EQ(Text(std::vector<std::uint8_t>(out.text.begin(), out.text.end()), 0, 10),
                      "MATLAB 5.0")
                << k.name;
        }
    }
}

// MATLAB stores a matrix column by column: the MAT-file's later columns go out
// after the last row. A job stopped before it (End with kConvOk, rows
// missing) keeps an exact prefix, as every format does.
TEST(OutputWriters, MatStoppedEarlyIsAPrefixAndWholeIsLevel5) {
    const Capture c = Ragged();
    const OutputFormat& mat = *FindOutputFormat("mat");
    const auto complete = WriteThrough(mat, c, 0).bytes;
    ASSERT_GT(complete.size(), 128u);
    EXPECT_EQ(Text(complete, 0, 10), "MATLAB 5.0");
    EXPECT_EQ(U16(complete, 124), 0x0100);
    EXPECT_EQ(Text(complete, 126, 2), "IM");
    EXPECT_EQ(complete.size() % 8, 0u);
    TempDir dir;
    const std::string path = dir.PathUtf8("out.mat");
    {
        platform::File out = platform::File::CreateReplacing(path);
        Output output(mat, out, Writing::kOverlapped);
        ASSERT_EQ(output.Begin(c, 200), kConvOk);
        SampleCodes first(c.codes.size());
        for (std::size_t j = 0; j < c.codes.size(); ++j)
            first[j].assign(c.codes[j].begin(),
                            c.codes[j].begin() + std::min<std::size_t>(c.codes[j].size(), 50));
        ASSERT_EQ(output.Rows(first, 50), kConvOk);
        EXPECT_EQ(output.End(kConvOk), kConvOk);
    }
    const auto bytes = fixture::ReadFileBytes(path);
    ASSERT_LT(bytes.size(), complete.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), complete.begin()));
}

// A MAT file's columns after the first, read again from the waveform file
// at the end, are the columns the module keeps when it cannot read them
// again: for ragged and empty channels, columns of several pieces, pieces
// of any size, inline and overlapped. A file that gives fewer samples than
// it did fails the job as a short read.
TEST(OutputWriters, MatColumnsReadAgainAreTheColumnsKept) {
    const OutputFormat& mat = *FindOutputFormat("mat");
    struct Case {
        const char* name;
        Capture capture;
    } cases[] = {
        {"ragged", Ragged()},
        // Past a piece of the columns' (2^18 rows) and not a multiple of it.
        {"long", Capture::Of({600001, 262145, 0, 600001},
                             {{1.0, 0.0}, {0.05, 0.012}, {1.0, 0.0}, {2.0, -0.5}})},
    };
    for (Case& c : cases) {
        // The file: each channel's samples at its offset, after a gap.
        std::vector<std::uint8_t> file(64, 0xEE);
        for (std::size_t j = 0; j < c.capture.channels.size(); ++j) {
            c.capture.channels[j].dataOffset = static_cast<std::uint32_t>(file.size());
            file.insert(file.end(), c.capture.codes[j].begin(), c.capture.codes[j].end());
            file.insert(file.end(), 7, 0xEE);
        }
        const auto kept = WriteThrough(mat, c.capture, 0);
        ASSERT_EQ(kept.rows, kConvOk) << c.name;
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}}) {
            // The file as it is, or one byte short of the last channel's end.
            const std::size_t size = file.size() - (cut ? 8 : 0);
            std::size_t reads = 0;
            const SourceRead read = [&](std::uint64_t at, std::uint8_t* out, std::size_t n) {
                ++reads;
                if (at >= size) return std::size_t{0};
                const std::size_t have = std::min<std::size_t>(n, size - at);
                std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), have, out);
                return have;
            };
            for (Writing writing : {Writing::kInline, Writing::kOverlapped}) {
                for (std::size_t piece : {std::size_t{0}, std::size_t{64}, std::size_t{100000}}) {
                    reads = 0;
                    const auto again = WriteThrough(mat, c.capture, piece, writing, read);
                    ASSERT_GT(reads, 0u) << c.name;
                    if (cut) {
                        EXPECT_EQ(again.rows, kConvReadShort) << c.name << " " << piece;
                    } else {
                        EXPECT_EQ(again.rows, kConvOk) << c.name << " " << piece;
                        EXPECT_EQ(again.bytes, kept.bytes) << c.name << " in pieces of " << piece;
                    }
                }
            }
        }
    }
}

#ifndef _WIN32
// Inline, Begin fails at once; overlapped, the failure reaches the job by
// End at the latest, with the system's reason.
TEST(OutputWriters, AFullDiskFailsTheWrite) {
    for (Writing writing : {Writing::kInline, Writing::kOverlapped}) {
        for (const OutputFormat& format : OutputFormats()) {
            platform::File out = platform::File::CreateReplacing("/dev/full");
            ASSERT_TRUE(out.IsOpen());
            Output output(format, out, writing);
            const Capture c = Ragged();
            const ConvStatus begin = output.Begin(c, 200);
            if (writing == Writing::kInline) {
                EXPECT_EQ(begin, kConvWriteFailed) << format.id;
            }
            output.sink.NeverCut();
            EXPECT_EQ(output.End(begin), kConvWriteFailed) << format.id;
            EXPECT_EQ(output.sink.WriteError().Code(), static_cast<unsigned long>(ENOSPC))
                << format.id;
        }
    }
}
#endif

}  // namespace
