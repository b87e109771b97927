#include "conv/csv/value_table.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

ValueTable Table(double division, double offset) {
    WfmChannel c{};
    c.verticalDivision = division;
    c.verticalOffset = offset;
    ValueTable t;
    BuildValueTable(c, t);
    return t;
}

TEST(BuildValueTable, Entries) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double division, offset;
        int code;
        const char* text;
    } cases[] = {
        {1.0, 0.0, 0, "-5.12"},
        {1.0, 0.0, 128, "0"},
        {1.0, 0.0, 129, "0.04"},
        {1.0, 0.0, 255, "5.08"},
        {0.5, 0.1, 128, "-0.1"},
        {0.005, 0.0, 0, "-0.0256"},
        // The fixed order of operations: ratio 12 exactly gives an exact zero...
        {0.05, 0.012, 134, "0"},
        // ...and a ratio just off -180 leaves a tiny residue.
        {0.01, -0.036, 38, "-5.68434e-018"},
        {0.0, 0.0, 0, "-1.#IND"},
        {0.0, 1.0, 200, "-1.#IND"},
        {inf, 0.0, 255, "1.#INF"},
        {inf, 0.0, 0, "-1.#INF"},
    };
    for (const Case& c : cases) {
        ValueTable t = Table(c.division, c.offset);
        EXPECT_EQ(t[c.code], c.text) << c.division << " " << c.offset << " code " << c.code;
    }
}

TEST(BuildValueTable, ZeroDivisionFillsEveryEntry) {
    ValueTable t = Table(0.0, 0.25);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], "-1.#IND") << k;
    EXPECT_EQ(t.MaxLength(), 7u);
}

}  // namespace
