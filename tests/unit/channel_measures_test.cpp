/*
 * Checks the measures of a channel at three depths: codes in memory, a window read from a file,
 * and several channels of a capture measured on several threads. The levels are compared with a
 * plain reference computed here from each code's volts. Frequency is checked against crossings
 * worked out by hand, and then by requiring that pieces, file reads and thread counts leave the
 * result exactly as it was. The in-memory tests thus carry the later ones, which use MeasureCodes
 * and a serial run as their reference.
 */
#include "conv/measure/channel_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conv/measure/capture_measures.h"
#include "conv/wfm/code_volts.h"
#include "tests/support/wfm_fixture.h"

namespace {

using Codes = std::vector<std::uint8_t>;

// The in-memory tests leave the length at 0 and still expect `samples` to equal the number of
// codes, so MeasureCodes has to count what it is given.
WfmChannel Record(double scale, double offset, std::uint32_t length = 0) {
    WfmChannel c{};
    c.verticalDivision = scale;
    c.verticalOffset = offset;
    c.probeAttenuation = 10;
    c.dataLength = length;
    return c;
}

// `periods` periods of `high` then `low` codes: `highRows` rows of code hi,
// the rest of each period code lo.
Codes Square(std::size_t periods, std::size_t period, std::size_t highRows, std::uint8_t lo,
             std::uint8_t hi) {
    Codes codes;
    // Each period begins with its high part, so a rising edge lies between one period's last row
    // and the next one's first. With a period of 20 and 5 high rows, rows 0 to 4 are high, 5 to 19
    // low, and the first edge is from row 19 to row 20.
    for (std::size_t p = 0; p < periods; ++p)
        for (std::size_t i = 0; i < period; ++i) codes.push_back(i < highRows ? hi : lo);
    return codes;
}

// The level quantities straight from their definitions, over the volts of
// each code, in long double.
void ExpectLevels(const ChannelMeasures& m, const WfmChannel& c, const Codes& codes,
                  const std::string& what) {
    const std::array<double, 256> volts = CodeVolts(c);
    // A fatal failure returns from this helper only; the calling test goes on with its next case.
    ASSERT_EQ(m.samples, codes.size()) << what;
    if (codes.empty()) {
        EXPECT_FALSE(m.min || m.max || m.vpp || m.mean || m.rms || m.frequency) << what;
        return;
    }
    // The extremes are sought among volts, not codes: with a negative scale the highest code has
    // the lowest volts.
    double lo = volts[codes[0]], hi = lo;
    long double sum = 0, squares = 0;
    for (std::uint8_t k : codes) {
        lo = std::min(lo, volts[k]);
        hi = std::max(hi, volts[k]);
        sum += volts[k];
        // The cast comes first so that the square is taken in long double, not computed in double
        // and widened afterwards.
        squares += static_cast<long double>(volts[k]) * volts[k];
    }
    const auto n = static_cast<long double>(codes.size());
    // Rounding in the sums grows with the size of the volts, so the tolerance is relative to the
    // largest magnitude. Minimum, maximum and their difference come straight from table values and
    // must match exactly.
    const double tolerance = 1e-14 * std::max(std::abs(lo), std::abs(hi));
    EXPECT_EQ(*m.min, lo) << what;
    EXPECT_EQ(*m.max, hi) << what;
    EXPECT_EQ(*m.vpp, hi - lo) << what;
    EXPECT_NEAR(*m.mean, static_cast<double>(sum / n), tolerance) << what;
    EXPECT_NEAR(*m.rms, static_cast<double>(std::sqrt(squares / n)), tolerance) << what;
}

TEST(LevelMeasures, AreTheDefinitionsOverTheCodesVolts) {
    struct Case {
        const char* what;
        WfmChannel channel;
        Codes codes;
    };
    Codes noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        // Unsigned arithmetic wraps at 2^32, so the noise is the same on each run. The top byte is
        // taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        noise.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    // The scales of 1e-300 and 1e300 are there for the rms: squares near 1e-600 or 1e600 do not
    // fit a double, though the root of their mean does.
    const Case cases[] = {
        {"ramp", Record(1.0, 0.0), fixture::Ramp(1000)},
        {"noise, offset", Record(0.5, 0.3), noise},
        {"all one code", Record(2.0, -1.0), Codes(77, 200)},
        {"one sample", Record(1.0, 0.0), Codes{17}},
        {"none", Record(1.0, 0.0), Codes{}},
        {"negative scale", Record(-0.2, 0.1), fixture::Ramp(300, 40)},
        {"tiny scale", Record(1e-300, 3e-301), noise},
        {"huge scale", Record(1e300, -2e300), noise},
    };
    for (const Case& c : cases) {
        const ChannelMeasures m = MeasureCodes(c.channel, c.codes, 0, 1e6);
        ExpectLevels(m, c.channel, c.codes, c.what);
    }
}

TEST(CountCodes, AddsToTheCountsItIsGiven) {
    CodeCounts counts{};
    // 1000 is 3 * 256 + 232, so codes 0 to 231 occur four times and the others three times. The
    // second call adds codes 0, 1 and 2 once more: code 0 must end at 5, which fails if a call
    // clears the counts.
    const Codes codes = fixture::Ramp(1000);
    CountCodes(codes, counts);
    CountCodes({codes.data(), 3}, counts);
    for (std::size_t k = 0; k < 256; ++k) {
        const auto expected =
            static_cast<std::uint64_t>(std::count(codes.begin(), codes.end(), k)) + (k < 3 ? 1 : 0);
        EXPECT_EQ(counts[k], expected) << k;
    }
}

TEST(RisingCrossings, FrequencyOfSquaresOfEachDuty) {
    // Each period's rising edge goes from the low code straight to the high
    // one, so each crossing lies where the line between them meets m.
    const double rate = 1e6;
    const WfmChannel c = Record(1.0, 0.0);
    const std::array<double, 256> volts = CodeVolts(c);
    for (const std::size_t high : {1u, 5u, 10u, 19u}) {
        const Codes codes = Square(30, 20, high, 28, 228);
        const ChannelMeasures m = MeasureCodes(c, codes, 0, rate);
        // The first period starts high, with nothing below before it: its
        // edge is no crossing; the other 29 are, one period apart.
        const double mid = (volts[28] + volts[228]) / 2;
        // The middle level lies halfway up the edge, so this is 0.5 up to rounding.
        const double fraction = (mid - volts[28]) / (volts[228] - volts[28]);
        // The first crossing is at row 19.5 and the last at row 579.5. These 560 rows hold 28
        // periods between 29 crossings, so a period is 20 rows, or 50 kHz at this rate, whatever
        // the duty.
        const double first = (20 - 1 + fraction) / rate, last = (29 * 20 - 1 + fraction) / rate;
        ASSERT_TRUE(m.frequency) << high;
        EXPECT_DOUBLE_EQ(*m.frequency, 28 / (last - first)) << high;
        EXPECT_NEAR(*m.frequency, rate / 20, 1e-9 * rate / 20) << high;
        EXPECT_DOUBLE_EQ(*m.period, 1 / *m.frequency) << high;
    }
}

TEST(RisingCrossings, CountOnlyAfterTheSignalWentBelowTheHysteresis) {
    // Codes 0 .. 200: m is code 100, m - h code 80, and with a step of
    // 1/16 V every level is exact.
    const WfmChannel c = Record(3.125, 0.0);
    const std::array<double, 256> volts = CodeVolts(c);
    struct Case {
        const char* what;
        Codes codes;
        std::uint64_t crossings;
    };
    // In the first case 0 arms the count and 200 is crossing 1; 90 stays above 80 and arms
    // nothing, so the next 200 does not count; 0 arms again and 200 is crossing 2. In the last
    // case nothing counts until 100 is reached, and the 200 after it belongs to the same rise.
    const Case cases[] = {
        {"a dip that stays above m - h is no new crossing", {0, 200, 90, 200, 0, 200}, 2},
        {"a dip to m - h itself arms it", {0, 200, 80, 200}, 2},
        {"reaching m itself counts", {0, 100, 0, 100, 0, 200}, 3},
        {"starting high is no crossing", {200, 150, 200, 0, 200}, 1},
        {"between the levels and back is none", {0, 90, 99, 95, 100, 200}, 1},
    };
    for (const Case& t : cases) {
        // The levels derive from the extremes passed in, and each case holds both code 0 and code
        // 200, so these are its true minimum and maximum.
        RisingCrossings crossings(volts, volts[0], volts[200], 1e3);
        crossings.Take(t.codes, 0);
        EXPECT_EQ(crossings.Count(), t.crossings) << t.what;
    }
}

TEST(RisingCrossings, PiecesGiveWhatTheWholeGives) {
    const WfmChannel c = Record(0.5, 0.1);
    const std::array<double, 256> volts = CodeVolts(c);
    Codes codes;
    // 0.37 radians a row make a period of about 17 rows, so 997 rows hold some 58 rises, enough
    // for the check on at least 50 below. As 997 is prime, each piece length above 1 leaves a
    // shorter last piece.
    for (int i = 0; i < 997; ++i)
        codes.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(i * 0.37)));
    const auto lo = *std::min_element(codes.begin(), codes.end());
    const auto hi = *std::max_element(codes.begin(), codes.end());
    // The codes' extremes can stand for the volts' extremes because the scale is positive.
    RisingCrossings whole(volts, volts[lo], volts[hi], 2.5e9);
    whole.Take(codes, 40);
    ASSERT_GE(whole.Count(), 50u);
    // With pieces of one row, the two rows around a crossing always come in separate calls, so the
    // last code and the armed state must carry over from call to call.
    for (const std::size_t piece : {1u, 2u, 7u, 64u, 500u}) {
        RisingCrossings pieces(volts, volts[lo], volts[hi], 2.5e9);
        for (std::size_t at = 0; at < codes.size(); at += piece) {
            const std::size_t n = std::min(piece, codes.size() - at);
            // The second argument is the row of the piece's first code. It advances with the
            // piece, starting at 40 as for the whole, so that crossing times stay on one scale.
            pieces.Take({codes.data() + at, n}, 40 + at);
        }
        EXPECT_EQ(pieces.Count(), whole.Count()) << piece;
        // Compared without tolerance: splitting the rows must not change even the last bit.
        EXPECT_EQ(pieces.Frequency(), whole.Frequency()) << piece;
    }
}

TEST(RisingCrossings, NoFrequencyWithoutTwoCrossingsALevelOrTimes) {
    const WfmChannel c = Record(1.0, 0.0);
    struct Case {
        const char* what;
        Codes codes;
        double rate;
    };
    // The squares in the last two cases have four crossings each, so only the rate denies them a
    // frequency. NaN has its own case because every ordered comparison with it is false, and a
    // test such as rate <= 0 would let it through.
    const Case cases[] = {
        {"flat", Codes(100, 128), 1e6},
        {"one crossing", {0, 0, 200, 200}, 1e6},
        {"one sample", {5}, 1e6},
        {"no sample times", Square(5, 10, 5, 0, 200), 0.0},
        {"a sampling frequency that is no number", Square(5, 10, 5, 0, 200), std::nan("")},
    };
    for (const Case& t : cases) {
        const ChannelMeasures m = MeasureCodes(c, t.codes, 0, t.rate);
        EXPECT_FALSE(m.frequency) << t.what;
        EXPECT_FALSE(m.period) << t.what;
        // The levels need neither crossings nor times, so they are present in each case.
        EXPECT_TRUE(m.min) << t.what;
    }
}

TEST(MeasureChannel, ReadsTheWindowsRowsTheChannelHolds) {
    fixture::TempDir dir;
    Codes samples;
    for (int i = 0; i < 3000; ++i)
        samples.push_back(static_cast<std::uint8_t>(128 + 90 * std::sin(i * 0.05)));
    fixture::Wfm wfm = fixture::Wfm::Typical({samples});
    wfm.channels[0].record.verticalDivision = 0.2;
    wfm.Layout();
    const std::string path = dir.PathUtf8("m.wfm");
    fixture::WriteFileBytes(path, wfm.Bytes());
    const WfmChannel& c = wfm.channels[0].record;
    struct Case {
        std::uint32_t first, end;
    };
    // The end past the channel's last row is its end. A period is about 126
    // rows, so a window of more than 300 holds two rising crossings.
    for (const Case w : {Case{0, 3000}, Case{100, 2100}, Case{2500, 9000}, Case{3000, 4000}}) {
        // The four windows hold 3000, 2000, 500 and 0 of the channel's rows. The last starts right
        // at the channel's end, and measuring it must succeed with no values.
        platform::File file = platform::File::OpenRead(path);
        ASSERT_TRUE(file.IsOpen());
        ChannelMeasures read;
        ASSERT_TRUE(MeasureChannel(file, c, w.first, w.end, 1e6, read));
        const std::uint32_t end = std::min<std::uint32_t>(w.end, 3000);
        // Clamping the start to the end keeps the range from turning negative; for the window from
        // 3000 both ends meet and the copy is empty.
        const Codes window(samples.begin() + std::min(w.first, end), samples.begin() + end);
        // Passing the window's first row puts the crossings at the same times as in the read from
        // the file, which the exact comparison of the frequency needs.
        const ChannelMeasures inMemory = MeasureCodes(c, window, w.first, 1e6);
        const std::string what = std::to_string(w.first) + ".." + std::to_string(w.end);
        ExpectLevels(read, c, window, what);
        // Two empty optionals compare equal, which is how the window without rows passes.
        EXPECT_EQ(read.mean, inMemory.mean) << what;
        EXPECT_EQ(read.rms, inMemory.rms) << what;
        EXPECT_EQ(read.frequency, inMemory.frequency) << what;
        EXPECT_EQ(window.size() > 300, read.frequency.has_value()) << what;
    }
}

}  // namespace

namespace {

TEST(MeasureCaptureAtOnce, GivesWhatOneAfterAnotherGives) {
    fixture::TempDir dir;
    std::vector<Codes> samples;
    for (int j = 0; j < 5; ++j) {
        Codes codes;
        // The channels hold 4000, 3300, 2600, 1900 and 1200 samples, so the window from 300 to
        // 3500 reaches past the end of all but the first. Amplitude and period differ as well, so
        // results put in the wrong place show up.
        for (int i = 0; i < 4000 - 700 * j; ++i)
            codes.push_back(
                static_cast<std::uint8_t>(128 + (90 - 10 * j) * std::sin(i * 0.03 * (j + 1))));
        samples.push_back(codes);
    }
    fixture::Wfm wfm = fixture::Wfm::Typical(samples);
    wfm.Layout();
    const std::string path = dir.PathUtf8("m.wfm");
    fixture::WriteFileBytes(path, wfm.Bytes());
    std::vector<WfmChannel> channels;
    for (const fixture::Channel& c : wfm.channels) channels.push_back(c.record);
    // Out of file order and with record 0 twice: results must follow this list, not the file or
    // the order in which threads finish.
    const std::vector<std::size_t> records = {4, 0, 2, 1, 3, 0};
    platform::File file = platform::File::OpenRead(path);
    ASSERT_TRUE(file.IsOpen());
    std::vector<NamedMeasures> serial;
    ASSERT_EQ(MeasureCapture(file, wfm.header, channels, records, 300, 3500, serial), kConvOk);
    ASSERT_EQ(serial.size(), records.size());
    // A path that does not open leaves every channel to the caller's handle.
    for (const std::string& at : {path, dir.PathUtf8("missing.wfm")}) {
        // 16 threads are more than the six entries of the list, so some have nothing to do.
        for (const unsigned threads : {1u, 3u, 16u}) {
            std::vector<NamedMeasures> parallel;
            ASSERT_EQ(MeasureCaptureAtOnce(at, file, wfm.header, channels, records, 300, 3500,
                                           threads, parallel),
                      kConvOk);
            ASSERT_EQ(parallel.size(), serial.size());
            for (std::size_t i = 0; i < serial.size(); ++i) {
                EXPECT_EQ(parallel[i].channel, serial[i].channel) << i;
                EXPECT_EQ(parallel[i].measures.samples, serial[i].measures.samples) << i;
                EXPECT_EQ(parallel[i].measures.rms, serial[i].measures.rms) << i;
                EXPECT_EQ(parallel[i].measures.frequency, serial[i].measures.frequency) << i;
            }
        }
    }
    EXPECT_EQ(serial[0].channel, "CH5");
    // Entry 4 of the list is record 3 with 4000 - 3 * 700 = 1900 samples; the window starts at
    // 300, which leaves 1600.
    EXPECT_EQ(serial[4].measures.samples, 4000u - 2100u - 300u);
}

}  // namespace
