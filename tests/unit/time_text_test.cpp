// Sample times as text: byte for byte what std::to_chars writes for the
// double row / frequency, on the integer path of decimal rates and on the
// shortest-digits path alike (where the library has floating-point to_chars).
#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>

#include "conv/csv/time_text.h"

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
