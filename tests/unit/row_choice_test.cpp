#include "conv/wfm/row_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "conv/job/row_picker.h"

namespace {

TEST(ParseRowBound, SecondsWithSuffixesAndRowNumbers) {
    struct Case {
        const char* text;
        RowBound::Unit unit;
        double seconds;
        std::uint64_t row;
    };
    const Case cases[] = {
        {"0", RowBound::kSeconds, 0, 0},        {"0.5", RowBound::kSeconds, 0.5, 0},
        {"1e-3s", RowBound::kSeconds, 1e-3, 0}, {"1000r", RowBound::kRow, 0, 1000},
        {"0r", RowBound::kRow, 0, 0},
    };
    for (const Case& c : cases) {
        const auto b = ParseRowBound(c.text);
        ASSERT_TRUE(b) << c.text;
        EXPECT_EQ(b->unit, c.unit) << c.text;
        EXPECT_EQ(b->seconds, c.seconds) << c.text;
        EXPECT_EQ(b->row, c.row) << c.text;
    }
    for (const char* bad :
         {"",    "r",     "-1",   "-1r",   "1.5r",  "abc",        "10 ms",
          "inf", "nan",   "5m",   "ms",    "1e999", "1e",         ".",
          "+1",  "1.2.3", "1ens", "1e+ns", "e-9",   "1e999999ns", "1e99999999999999999999999ms",
          "ns"})
        EXPECT_FALSE(ParseRowBound(bad)) << bad;
}

// A time with a unit is the decimal it writes: the same double as that
// decimal in seconds, where multiplying by the unit would round twice
// (7 * 1e-9 is not 7e-9, nor 2.5 * 1e-6 2.5e-6).
TEST(ParseRowBound, AUnitIsTheSameDecimalInSeconds) {
    const std::pair<const char*, double> cases[] = {
        {"7ns", 7e-9},          {"1000ns", 1000e-9},    {"33ns", 33e-9},
        {"2.5us", 2.5e-6},      {"3us", 3e-6},          {"10ms", 10e-3},
        {"0.1ms", 0.1e-3},      {".5ms", 0.5e-3},       {"7ps", 7e-12},
        {"12.25ps", 12.25e-12}, {"1.5e3ns", 1.5e-6},    {"1.5E+3ns", 1.5e-6},
        {"25e-1us", 2.5e-6},    {"0.000001e6ns", 1e-9}, {"2s", 2},
        {"1e-310ns", 1e-319},  // subnormal
        {"0e999999ns", 0},
    };
    for (const auto& [text, seconds] : cases) {
        const auto b = ParseRowBound(text);
        ASSERT_TRUE(b) << text;
        EXPECT_EQ(b->unit, RowBound::kSeconds) << text;
        EXPECT_EQ(b->seconds, seconds) << text;
    }
}

// At 1 GSa/s row n lies at n ns: "Nns" and "Ne-9" both start at row n.
TEST(ParseRowBound, WholeNanosecondsStartAtTheirRowAsPlainSecondsDo) {
    for (int n = 0; n < 8000; ++n) {
        const std::string ns = std::to_string(n) + "ns";
        const std::string plain = std::to_string(n) + "e-9";
        const auto withUnit = ParseRowBound(ns);
        const auto inSeconds = ParseRowBound(plain);
        ASSERT_TRUE(withUnit && inSeconds) << n;
        ASSERT_EQ(withUnit->seconds, inSeconds->seconds) << n;
        RowPlan a, b;
        ASSERT_EQ(PlanRows({*withUnit, {}}, 10000, 1e9, a), kConvOk) << n;
        ASSERT_EQ(PlanRows({*inSeconds, {}}, 10000, 1e9, b), kConvOk) << n;
        ASSERT_EQ(a.first, b.first) << n;
        ASSERT_EQ(a.first, static_cast<std::uint32_t>(n)) << ns;
    }
}

RowBound Row(std::uint64_t row) {
    return RowBound{RowBound::kRow, 0, row};
}
RowBound Seconds(double s) {
    return RowBound{RowBound::kSeconds, s, 0};
}

TEST(PlanRows, WindowsEveryAndPeaks) {
    struct Case {
        RowChoice choice;
        ConvStatus status;
        std::uint32_t first, end;
        std::uint64_t rows;
        std::uint32_t buckets;
    };
    // 1000 rows at 1 MSa/s: row n at n microseconds.
    const Case cases[] = {
        {{}, kConvOk, 0, 1000, 1000, 0},
        {{Row(10), Row(20)}, kConvOk, 10, 20, 10, 0},
        {{Seconds(10e-6), Seconds(20e-6)}, kConvOk, 10, 20, 10, 0},
        {{Seconds(10.5e-6), {}}, kConvOk, 11, 1000, 989, 0},  // from rounds up
        {{Row(990), Row(5000)}, kConvOk, 990, 1000, 10, 0},   // to past the end is the end
        {{Row(999), {}}, kConvOk, 999, 1000, 1, 0},
        {{Row(1000), {}}, kConvRowsOutside, 0, 0, 0, 0},
        {{Seconds(1), {}}, kConvRowsOutside, 0, 0, 0, 0},
        {{Row(10), Seconds(5e-6)}, kConvRowsOutside, 0, 0, 0, 0},
        {{{}, {}, 3}, kConvOk, 0, 1000, 334, 0},
        {{Row(0), Row(10), 50}, kConvOk, 0, 10, 1, 0},   // every past the window: its first row
        {{{}, {}, UINT64_MAX}, kConvOk, 0, 1000, 1, 0},  // however far past
        {{Row(999), {}, UINT64_MAX - 1}, kConvOk, 999, 1000, 1, 0},
        {{Row(5), {}, std::uint64_t{1} << 63}, kConvOk, 5, 1000, 1, 0},
        {{{}, {}, 999}, kConvOk, 0, 1000, 2, 0},
        {{{}, {}, 1, 10}, kConvOk, 0, 1000, 10, 5},
        {{{}, {}, 1, 11}, kConvOk, 0, 1000, 10, 5},         // an odd limit: one row fewer
        {{Row(0), Row(10), 1, 10}, kConvOk, 0, 10, 10, 0},  // a limit the window stays within
        {{Row(0), Row(10), 1, 500}, kConvOk, 0, 10, 10, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        RowPlan plan;
        ASSERT_EQ(PlanRows(c.choice, 1000, 1e6, plan), c.status) << i;
        if (c.status != kConvOk) continue;
        EXPECT_EQ(plan.first, c.first) << i;
        EXPECT_EQ(plan.end, c.end) << i;
        EXPECT_EQ(plan.rows, c.rows) << i;
        EXPECT_EQ(plan.buckets, c.buckets) << i;
        EXPECT_EQ(plan.chosen, !c.choice.IsWhole()) << i;
    }
}

TEST(PlanRows, SecondsNeedSampleTimesRowNumbersDoNot) {
    RowPlan plan;
    EXPECT_EQ(PlanRows({Seconds(0), {}}, 1000, 0, plan), kConvNoSampleTime);
    EXPECT_EQ(PlanRows({Seconds(0), {}}, 1000, std::nan(""), plan), kConvNoSampleTime);
    EXPECT_EQ(PlanRows({Row(5), {}}, 1000, 0, plan), kConvOk);
    EXPECT_EQ(plan.first, 5u);
}

// The rows a picker gives for `codes` handed over in pieces of `piece` rows.
struct Picked {
    SampleCodes codes;
    std::vector<std::uint32_t> numbers;
};

Picked Pick(const RowPlan& plan, const SampleCodes& all, std::uint32_t piece) {
    RowPicker picker(plan, all.size());
    Picked got;
    got.codes.resize(all.size());
    SampleCodes out;
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t first = plan.first; first < plan.end; first += piece) {
        const std::size_t n = std::min<std::size_t>(piece, plan.end - first);
        SampleCodes in(all.size());
        for (std::size_t j = 0; j < all.size(); ++j)
            if (first < all[j].size())
                in[j].assign(all[j].begin() + first,
                             all[j].begin() + std::min(all[j].size(), first + n));
        picker.Take(in, first, n, out, numbers);
        for (std::size_t j = 0; j < all.size(); ++j)
            got.codes[j].insert(got.codes[j].end(), out[j].begin(), out[j].end());
        got.numbers.insert(got.numbers.end(), numbers.begin(), numbers.end());
    }
    return got;
}

TEST(RowPicker, PeaksInTheOrderTheyOccurWhateverThePieces) {
    // Two channels over 12 rows, the second ending after 7: three buckets of 4.
    const SampleCodes all = {
        {5, 9, 1, 5, /**/ 7, 7, 7, 7, /**/ 3, 0, 200, 3},
        {4, 4, 4, 2, /**/ 6, 1, 8},
    };
    RowPlan plan;
    ASSERT_EQ(PlanRows({{}, {}, 1, 6}, 12, 1, plan), kConvOk);
    ASSERT_EQ(plan.buckets, 3u);
    for (std::uint32_t piece : {1u, 2u, 3u, 5u, 12u}) {
        const Picked got = Pick(plan, all, piece);
        // The first channel: max 9 at 1 before min 1 at 2; a flat bucket's
        // first and last row; min 0 at 9 before max 200 at 10. The numbers
        // are the first channel's rows.
        EXPECT_EQ(got.codes[0], (std::vector<std::uint8_t>{9, 1, 7, 7, 0, 200})) << piece;
        EXPECT_EQ(got.numbers, (std::vector<std::uint32_t>{1, 2, 4, 7, 9, 10})) << piece;
        // The second: its max 4 first at 0 before its min 2 at 3; then its
        // min 1 at 5 before its max 8 at 6, at rows of its own; then it has
        // ended, and its buffer is shorter.
        EXPECT_EQ(got.codes[1], (std::vector<std::uint8_t>{4, 2, 1, 8})) << piece;
    }
}

TEST(RowPicker, NumbersFollowTheNextChannelOnceTheFirstHasEnded) {
    const SampleCodes all = {
        {4, 4, 4, 2, /**/ 6, 1, 8},
        {5, 9, 1, 5, /**/ 7, 7, 7, 7, /**/ 3, 0, 200, 3},
    };
    RowPlan plan;
    ASSERT_EQ(PlanRows({{}, {}, 1, 6}, 12, 1, plan), kConvOk);
    const Picked got = Pick(plan, all, 5);
    EXPECT_EQ(got.numbers, (std::vector<std::uint32_t>{0, 3, 5, 6, 9, 10}));
    EXPECT_EQ(got.codes[0], (std::vector<std::uint8_t>{4, 2, 1, 8}));
    EXPECT_EQ(got.codes[1], (std::vector<std::uint8_t>{9, 1, 7, 7, 0, 200}));
}

TEST(RowPicker, EveryNthRowOfTheWindowAcrossPieces) {
    SampleCodes all(1);
    for (int i = 0; i < 100; ++i) all[0].push_back(static_cast<std::uint8_t>(i));
    struct Case {
        RowChoice choice;
        std::vector<std::uint32_t> rows;
    };
    const Case cases[] = {
        {{Row(3), Row(40), 10}, {3, 13, 23, 33}},
        {{Row(3), {}, 96}, {3, 99}},
        // Counts whose sums with a row number wrap past 2^64: the first row alone.
        {{Row(3), {}, UINT64_MAX}, {3}},
        {{{}, {}, UINT64_MAX - 2}, {0}},
        {{Row(50), {}, std::uint64_t{1} << 63}, {50}},
    };
    for (const Case& c : cases) {
        RowPlan plan;
        ASSERT_EQ(PlanRows(c.choice, 100, 1, plan), kConvOk);
        EXPECT_EQ(plan.rows, c.rows.size()) << c.choice.every;
        for (std::uint32_t piece : {1u, 4u, 7u, 37u}) {
            const Picked got = Pick(plan, all, piece);
            EXPECT_EQ(got.numbers, c.rows) << c.choice.every << " " << piece;
            EXPECT_EQ(got.codes[0], std::vector<std::uint8_t>(c.rows.begin(), c.rows.end()))
                << c.choice.every << " " << piece;
        }
    }
}

}  // namespace
