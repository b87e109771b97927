// Sample times as text: byte for byte what std::to_chars writes for the
// double row / frequency, on the integer path of decimal rates and on the
// shortest-digits path alike (where the library has floating-point to_chars).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conv/csv/time_text.h"
#include "conv/float_text.h"

namespace {

std::string Written(const TimeText& t, std::uint32_t row) {
    char buf[TimeText::kMax + 8];
    return std::string(buf, t.Write(buf, row));
}

TEST(TimeText, KnownTexts) {
    struct {
        double rate;
        std::uint32_t row;
        const char* text;
    } const cases[] = {
        {1e9, 0, "0"},
        {1e9, 1, "1e-09"},
        {1e9, 123456, "0.000123456"},
        {2.5e8, 3, "1.2e-08"},
        {48000, 48000, "1"},
        {0.5, 100000, "2e+05"},
        {0.5, 50001, "100002"},
        {0.5, 50000, "1e+05"},
        {3.3333e6, 1, "3.000030000300003e-07"},
        {1 / 7e-6, 3, "2.1e-05"},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(TimeText(c.rate), c.row), c.text) << c.rate;
}

// The integer shortest-digits path against the per-row Dragonbox text of the
// same quotient, over long runs of rows at every kind of rate: odd ones, 1-2-5
// ones, random ones in every binade from tiny to huge times, and rates whose
// times are tiny or subnormal (those fall back).
TEST(TimeText, SameTextAsDragonboxOverLongRunsOfRows) {
    std::vector<double> rates = {3.3333e6, 1 / 7e-6, 1e9,  2.5e8, 44100, 0.3,      7,
                                 1,        0.5,      3e9,  1e12,  1e15,  3.7e10,   123456.789,
                                 1e-3,     1.6e-20,  1e30, 1e300, 1e308, 1.5e-300, 4.9e-324};
    std::mt19937_64 random(2026);
    for (int i = 0; i < 40; ++i) {
        // A random significand at a random power of two from 2^-30 to 2^49.
        const double significand = 1 + static_cast<double>(random() >> 11) * 0x1p-53;
        rates.push_back(std::ldexp(significand, static_cast<int>(random() % 80) - 30));
    }
    for (double rate : rates) {
        if (!HasSampleTimes(rate)) continue;
        const TimeText t(rate);
        const auto check = [&](std::uint32_t row) {
            char buf[kMaxShortestText];
            const std::string expected =
                row == 0 ? "0" : std::string(buf, WriteShortest(buf, row / rate));
            ASSERT_EQ(Written(t, row), expected) << "row " << row << " at " << rate;
        };
        for (std::uint32_t r = 0; r < 100000; ++r) check(r);
        for (std::uint32_t r = 0xFFFFFFFFu - 2000; r != 0; ++r) check(r);
        for (int i = 0; i < 20000; ++i) check(static_cast<std::uint32_t>(random()));
    }
}

// Rows whose quotient is the lowest double of its binade (the rounding
// interval is narrower below) or lies where a power of ten splits the
// interval: the texts still match.
TEST(TimeText, SameTextAtBinadeAndDecadeEdges) {
    for (double rate : {1.0, 0.5, 1024.0, 1e6, 3.3333e6, 1 / 7e-6}) {
        const TimeText t(rate);
        for (int e = -40; e < 30; ++e) {
            for (double target : {std::ldexp(1.0, e), std::pow(10.0, e / 2)}) {
                const double middle = std::round(target * rate);
                if (middle < 3 || middle > 4e9) continue;
                for (double r = middle - 3; r <= middle + 3; ++r) {
                    if (r < 0 || r > 4294967295.0) continue;
                    const auto row = static_cast<std::uint32_t>(r);
                    char buf[kMaxShortestText];
                    const std::string expected =
                        row == 0 ? "0" : std::string(buf, WriteShortest(buf, row / rate));
                    ASSERT_EQ(Written(t, row), expected) << "row " << row << " at " << rate;
                }
            }
        }
    }
}

// A run's texts, each made from the row before, against the row's own text
// (TimeText::Write, which the tests above hold to the shortest round-trip
// text): every row of long ranges from many starts (a window's first row),
// at every stride (rows picked every k-th), at decimal rates (the digits of
// row * step), at rates whose times are each quotient's shortest digits, at
// odd and tiny and huge ones, and rows out of order.
TEST(TimeText, RunOfRowsWritesEachRowsOwnText) {
    std::vector<double> rates = {1e9,       3e8,   1 / 7e-6, 3.3333e6, 2.5e8, 1.25e9, 5e8,
                                 2e9,       1e6,   44100,    48000,    7,     0.5,    1,
                                 123456.78, 1e-3,  1e12,     1e30,     0.3,   3.2e9,  1.6e-20,
                                 1.5e-300,  1e300, 96000,    4e-3,     1e22,  8e10};
    std::mt19937_64 random(39);
    for (int i = 0; i < 12; ++i) {
        const double significand = 1 + static_cast<double>(random() >> 11) * 0x1p-53;
        rates.push_back(std::ldexp(significand, static_cast<int>(random() % 80) - 30));
    }
    const std::uint32_t starts[] = {0,       1,        9,          99990,      999995,
                                    4999999, 16777211, 1000000000, 4294900000u};
    const std::uint32_t strides[] = {1, 2, 3, 7, 10, 1000, 65537};
    for (double rate : rates) {
        if (!HasSampleTimes(rate)) continue;
        const TimeText t(rate);
        const auto check = [&](TimeRun& run, std::uint32_t row) {
            char buf[TimeText::kMax + 8];
            const std::string text(buf, run.Write(buf, row));
            ASSERT_EQ(text, Written(t, row)) << "row " << row << " at " << rate;
        };
        for (std::uint32_t start : starts) {
            for (std::uint32_t stride : strides) {
                TimeRun run(t);
                std::uint32_t row = start;
                for (int i = 0; i < 3000; ++i, row += stride) {
                    check(run, row);
                    if (row > 0xFFFFFFFFu - stride) break;
                }
            }
        }
        // One long range, and rows in no order.
        TimeRun run(t);
        for (std::uint32_t row = 0; row < 400000; ++row) check(run, row);
        for (int i = 0; i < 20000; ++i) check(run, static_cast<std::uint32_t>(random()));
    }
}

// Runs of rows across the rows whose quotient changes binade (where the run
// takes the binade's scale again, and where it is the binade's lowest
// double, whose interval is narrower below: 3e8 and 0.3 make exact powers of
// two) or decade (where the digits grow from sixteen to seventeen, or the
// layout changes), from times below the scales the run takes to times
// above them, at odd rates, decimal ones and ones whose times are often
// short decimals (1 / 7 us): each row's text is its own.
TEST(TimeText, RunOfRowsAcrossBinadeAndDecadeEdges) {
    for (double rate :
         {3e8, 3.3333e6, 1 / 7e-6, 0.3, 7.0, 123456.789, 44100.0, 1e6, 3e9, 0x3p30, 0x7p20}) {
        const TimeText t(rate);
        for (int e = -40; e < 34; ++e) {
            for (double target : {std::ldexp(1.0, e), std::pow(10.0, e / 2)}) {
                const double middle = std::round(target * rate);
                if (middle < 40 || middle > 4294967295.0 - 40) continue;
                TimeRun run(t);
                for (auto row = static_cast<std::uint32_t>(middle - 40); row <= middle + 40;
                     ++row) {
                    char buf[TimeText::kMax + 8];
                    const std::string text(buf, run.Write(buf, row));
                    ASSERT_EQ(text, Written(t, row)) << "row " << row << " at " << rate;
                }
            }
        }
    }
}

// Rows whose quotient is exactly a power of two, the lowest double of its
// binade, at rates of an odd number times a power of two: each row's text,
// alone in its run, is Write's.
TEST(TimeText, RunOfRowsAtPowersOfTwo) {
    for (std::uint32_t odd = 3; odd < 40; odd += 2) {
        for (int j = -30; j <= 62; ++j) {
            const double rate = std::ldexp(odd, j);
            const TimeText t(rate);
            for (int i = 0; i <= 26; ++i) {
                const std::uint32_t row = odd << i;
                TimeRun run(t);
                char buf[TimeText::kMax + 8];
                const std::string text(buf, run.Write(buf, row));
                ASSERT_EQ(text, Written(t, row)) << "row " << row << " at " << rate;
            }
        }
    }
}

// The first five million rows at the rates the time column is timed at.
TEST(TimeText, RunOfRowsOverAWholeCapture) {
    for (double rate : {1e9, 3e8, 1 / 7e-6}) {
        const TimeText t(rate);
        TimeRun run(t);
        char direct[TimeText::kMax + 8], incremental[TimeText::kMax + 8];
        for (std::uint32_t row = 0; row < 5000000; ++row) {
            const std::string_view a(direct, t.Write(direct, row));
            const std::string_view b(incremental, run.Write(incremental, row));
            ASSERT_EQ(a, b) << "row " << row << " at " << rate;
        }
    }
}

#if defined(__cpp_lib_to_chars)

std::string Expected(std::uint32_t row, double frequency) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, row / frequency).ptr);
}

TEST(TimeText, SameTextAsToCharsForEveryRate) {
    // Rates that divide a power of ten (the integer path), and others.
    const double rates[] = {1e9,  2.5e8, 1.25e9, 5e8,     1e6,      44100,    48000,   1,    0.5,
                            1e12, 4e-3,  8e10,   1.6e-20, 3e9,      1e-9,     7,       1e30, 2.5e-5,
                            0.3,  96000, 3.2e9,  1e22,    1.5e-300, 3.3333e6, 1 / 7e-6};
    std::mt19937 random(2024);
    for (double rate : rates) {
        const TimeText t(rate);
        std::vector<std::uint32_t> rows;
        for (std::uint32_t r = 0; r < 3000; ++r) rows.push_back(r);
        for (std::uint32_t r = (1u << 24) - 50; r < (1u << 24) + 50; ++r) rows.push_back(r);
        for (int i = 0; i < 3000; ++i) rows.push_back(static_cast<std::uint32_t>(random()));
        rows.push_back(0xFFFFFFFFu);
        rows.push_back(1000000000u);
        for (std::uint32_t row : rows) {
            ASSERT_EQ(Written(t, row), Expected(row, rate)) << "row " << row << " at " << rate;
        }
    }
}

#endif

}  // namespace
