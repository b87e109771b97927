// Floating-point text: fixed texts that hold on every target, and, where the
// C++ library has floating-point std::to_chars, byte-for-byte agreement with
// it (the reference these forms replaced) over many values.
#include "conv/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "conv/bit_copy.h"

namespace {

// The buffer has eight bytes more than kMaxShortestText, so a slightly overlong text lands in
// owned memory and fails the length check instead of overwriting the stack. The '#' fill makes a
// byte that was counted but not written show up in the compared string.
std::string Shortest(double v) {
    char buf[kMaxShortestText + 8];
    std::memset(buf, '#', sizeof buf);
    char* end = WriteShortest(buf, v);
    EXPECT_LE(end - buf, static_cast<std::ptrdiff_t>(kMaxShortestText));
    return std::string(buf, end);
}

// At precision 16 the longest finite text takes 24 characters, as in -2.2250738585072014e-308:
// sign, digit, point, 16 decimals and a five-character exponent. A much higher precision would
// need a larger buffer.
std::string Scientific(double v, int precision) {
    char buf[32];
    return std::string(buf, WriteScientific(buf, v, precision));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One value with its expected text in three forms; the number in a field's name is the precision
// passed to that form.
struct TextCase {
    double value;
    const char* shortest;
    const char* scientific16;
    const char* general6;
};

TEST(FloatText, KnownTexts) {
    // The shortest form takes whichever notation has fewer characters: 1e+05 (5) beats 100000 (6).
    // For 123456789012345680000.0 the positional text has 21 characters against 22 for
    // 1.2345678901234568e+20, so it wins, and it shows the exact integer ...683968 rather than
    // zeros after the 17th digit.
    const TextCase cases[] = {
        {0.0, "0", "0.0000000000000000e+00", "0"},
        {-0.0, "-0", "-0.0000000000000000e+00", "-0"},
        {1.0, "1", "1.0000000000000000e+00", "1"},
        {100000.0, "1e+05", "1.0000000000000000e+05", "100000"},
        {123456.0, "123456", "1.2345600000000000e+05", "123456"},
        {1234567.0, "1234567", "1.2345670000000000e+06", "1.23457e+06"},
        {0.0001, "1e-04", "1.0000000000000000e-04", "0.0001"},
        {0.00001, "1e-05", "1.0000000000000001e-05", "1e-05"},
        {0.1, "0.1", "1.0000000000000001e-01", "0.1"},
        {-2.5e-7, "-2.5e-07", "-2.4999999999999999e-07", "-2.5e-07"},
        {1e100, "1e+100", "1.0000000000000000e+100", "1e+100"},
        {5e-324, "5e-324", "4.9406564584124654e-324", "4.94066e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308",
         "1.79769e+308"},
        {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308",
         "-2.2250738585072014e-308", "-2.22507e-308"},
        {123456789012345680000.0, "123456789012345683968", "1.2345678901234568e+20", "1.23457e+20"},
        {1e23, "1e+23", "9.9999999999999992e+22", "1e+23"},
        {kInf, "inf", "inf", "inf"},
        {-kInf, "-inf", "-inf", "-inf"},
        {kNaN, "nan", "nan", "nan"},
        {-kNaN, "-nan", "-nan", "-nan"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Shortest(c.value), c.shortest);
        EXPECT_EQ(Scientific(c.value, 16), c.scientific16) << c.shortest;
        EXPECT_EQ(GeneralText(c.value, 6), c.general6) << c.shortest;
    }
    EXPECT_EQ(FixedText(-0.0, 1), "-0.0");
    EXPECT_EQ(FixedText(123.45, 1), "123.5");  // 123.4500000000000028...
    // Precision counts significant digits, so the zeros after the point are free: 1.2345678e-04
    // rounds to 1.235e-04, and exponent -4 is the lowest that general notation still writes
    // positionally.
    EXPECT_EQ(GeneralText(0.00012345678, 4), "0.0001235");
}

// Each value is digits times ten to the exponent. Equal lengths go to the positional form: {1, 4}
// gives 10000, as long as 1e+04, while {1, 5} would need six characters against five. Trailing
// zeros in the digits are dropped first, so {200, -2} reads 2.
TEST(FloatText, DigitsLaidOutByLength) {
    struct {
        std::uint64_t digits;
        int exponent;
        const char* text;
    } const cases[] = {
        {1, 0, "1"},           {1, 4, "10000"},         {1, 5, "1e+05"},
        {15, 4, "150000"},     {15, 5, "1500000"},      {125, -3, "0.125"},
        {1, -4, "1e-04"},      {1, -5, "1e-05"},        {12, -6, "1.2e-05"},
        {123, -7, "1.23e-05"}, {1234, -8, "1.234e-05"}, {1234, -7, "0.0001234"},
        {2, -300, "2e-300"},   {200, -2, "2"},          {1234567, 3, "1234567000"},
    };
    for (const auto& c : cases) {
        char buf[kMaxShortestText];
        EXPECT_EQ(std::string(buf, WriteShortestDigits(buf, c.digits, c.exponent)), c.text);
    }
}

#if defined(__cpp_lib_to_chars)

std::string ToChars(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// 400 bytes hold even the largest double in fixed notation, whose integer part alone has 309
// digits.
std::string ToChars(double v, std::chars_format format, int precision) {
    char buf[400];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, format, precision).ptr);
}

// A failed ASSERT returns from this helper only, so the caller's loop goes on to the next value.
// Failures print the value in hexfloat, which identifies the exact double where a rounded decimal
// might not.
void ExpectSameAsToChars(double v) {
    ASSERT_EQ(Shortest(v), ToChars(v)) << std::hexfloat << v;
    ASSERT_EQ(Scientific(v, 16), ToChars(v, std::chars_format::scientific, 16))
        << std::hexfloat << v;
    for (int precision : {4, 6}) {
        ASSERT_EQ(GeneralText(v, precision), ToChars(v, std::chars_format::general, precision))
            << std::hexfloat << v;
    }
    if (std::fabs(v) < 1e30) {
        ASSERT_EQ(FixedText(v, 1), ToChars(v, std::chars_format::fixed, 1)) << std::hexfloat << v;
    }
}

// The values the forms meet: the volts of every 8-bit code over typical
// scale and offset tables, times over many rates, and the hard cases of
// binary-to-decimal conversion.
std::vector<double> Values() {
    // 2.2250738585072009e-308 is the largest subnormal, next to the smallest normal value.
    // 9007199254740993 is 2^53 + 1, which no double holds; it becomes 9007199254740992.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  5e-324,
                                  -5e-324,
                                  2.2250738585072009e-308,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  9007199254740993.0,
                                  1.2345650000000001e-3,
                                  0.5,
                                  2.5,
                                  999999.5,
                                  9.9999949999999994,
                                  1e22,
                                  1e23,
                                  5e-5,
                                  123456789012345680000.0,
                                  1.5e300};
    // Halfway cases at six and at sixteen digits, and the neighbours of
    // powers of ten.
    for (int e = -30; e <= 30; ++e) {
        const double p = std::pow(10.0, e);
        // 9.9999995 carries through all its digits at precision 6, so the rounded text must move
        // up to the next power of ten.
        for (double m : {1.0, 1.0000005, 1.2345675, 9.9999995, 9.999999999999999, 5.0, 2.5}) {
            const double v = m * p;
            values.insert(values.end(), {v, -v, std::nextafter(v, 0.0), std::nextafter(v, kInf)});
        }
    }
    const double scales[] = {0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 0.0333};
    const double offsets[] = {0, -1.5, 0.25, 3.3, -0.012};
    for (double scale : scales)
        for (double offset : offsets)
            for (int code = 0; code < 256; ++code)
                values.push_back((code - 128) * scale / 25.0 - offset);
    const double rates[] = {1e9, 2.5e8, 3.3333e6, 1 / 7e-6, 44100, 48000, 96000, 1.6e-20, 3e9};
    for (double rate : rates)
        for (std::uint32_t row : {1u, 2u, 3u, 7u, 1000u, 12345u, 999999u, 16777217u, 4294967295u})
            values.push_back(row / rate);
    // Random bit patterns: every exponent, subnormals included.
    std::mt19937_64 random(22);
    for (int i = 0; i < 200000; ++i) {
        const double v = BitCopy<double>(random());
        // Patterns with all exponent bits set are infinities or NaNs, about 1 in 2048. They are
        // left out here and compared in NotFiniteSameAsToChars.
        if (std::isfinite(v)) values.push_back(v);
    }
    return values;
}

TEST(FloatText, SameAsToChars) {
    for (double v : Values()) ExpectSameAsToChars(v);
}

// Both signs of NaN are included because the sign bit shows in the text: nan and -nan.
TEST(FloatText, NotFiniteSameAsToChars) {
    for (double v : {kInf, -kInf, kNaN, -kNaN}) {
        EXPECT_EQ(Shortest(v), ToChars(v));
        EXPECT_EQ(GeneralText(v, 6), ToChars(v, std::chars_format::general, 6));
        EXPECT_EQ(FixedText(v, 1), ToChars(v, std::chars_format::fixed, 1));
    }
}

#endif

}  // namespace
