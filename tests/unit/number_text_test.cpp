// Tests of the number text form: six significant digits in general notation,
// rounding through 17 digits, three-digit exponents, fixed texts for values
// that are not finite, and plain decimal integers.
#include "conv/csv/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr double FromBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// Calls FormatDouble on a buffer larger than needed, filled with a marker, and
// checks that the text fits in kMaxNumberText bytes and that nothing past them
// is written (bytes after the text but inside the buffer may serve as scratch).
std::string Format(double value) {
    char buffer[kMaxNumberText + 16];
    std::memset(buffer, '#', sizeof buffer);
    const std::size_t length = FormatDouble(value, buffer);
    EXPECT_LE(length, kMaxNumberText);
    const std::string_view beyond(buffer + kMaxNumberText, sizeof buffer - kMaxNumberText);
    EXPECT_EQ(beyond.find_first_not_of('#'), std::string_view::npos)
        << "written past kMaxNumberText";
    return std::string(buffer, length <= sizeof buffer ? length : sizeof buffer);
}

struct DoubleCase {
    double value;
    const char* text;
};

constexpr DoubleCase kDoubleCases[] = {
    // Zeros.
    {0.0, "0"},
    {-0.0, "-0"},

    // Plain values.
    {100.0, "100"},
    {-5.12, "-5.12"},
    {0.04, "0.04"},
    {1.0, "1"},
    {-1.0, "-1"},
    {0.5, "0.5"},
    {3.14159265358979, "3.14159"},
    {-2.5e-3, "-0.0025"},
    {0.1 + 0.2, "0.3"},

    // Boundary between positional and scientific form on the small side.
    {0.0004, "0.0004"},
    {0.0001, "0.0001"},
    {0.000123456, "0.000123456"},
    {-0.000123457, "-0.000123457"},
    {0.00001, "1e-005"},
    {1.5e-05, "1.5e-005"},
    {9.99999e-05, "9.99999e-005"},
    // Rounds up across the boundary: 9.9999950000000001e-05 -> 1.00000e-04.
    {9.999995e-05, "0.0001"},
    {9.9999995e-05, "0.0001"},

    // Boundary on the large side.
    {123456.0, "123456"},
    {999999.0, "999999"},
    {999999.4, "999999"},
    {1234567.0, "1.23457e+006"},
    {123456789.0, "1.23457e+008"},
    {-123456789.0, "-1.23457e+008"},
    {1000000.0, "1e+006"},
    {999999.5, "1e+006"},
    {99999.95, "99999.9"},
    {99999.96, "100000"},
    {1e15, "1e+015"},
    {1e23, "1e+023"},  // nearest double is 9.99999999999999916e22
    {1e100, "1e+100"},
    {1e-100, "1e-100"},
    {5.68434e-18, "5.68434e-018"},
    {-6.02214076e23, "-6.02214e+023"},

    // Half-up on the seventh digit, also where the value is exactly halfway.
    {123456.5, "123457"},
    {198418.5, "198419"},
    {78109850.0, "7.81099e+007"},
    {0.9999995, "1"},
    {9.999995, "10"},
    {1.0000005, "1"},
    {1.0000015, "1"},  // 1.0000014999999999...: seventh digit 1

    // Double rounding: the exact value lies just below a halfway point, but
    // its 17-digit form ends in 5000..., which then rounds up.
    {0.1234565, "0.123457"},  // 0.12345649999999999679...
    {1.999995, "2"},          // 1.99999499999999996724...
    {343.4545, "343.455"},    // 343.454499999999995907...
    {63.87285, "63.8729"},    // 63.8728499999999996816...
    {2.786245e-05, "2.78625e-005"},
    {0.0001128995, "0.0001129"},  // carry through two nines

    // Limits of the double range, including subnormals.
    {1.7976931348623157e308, "1.79769e+308"},
    {-1.7976931348623157e308, "-1.79769e+308"},
    {2.2250738585072014e-308, "2.22507e-308"},  // smallest normal
    {-1.23457e-308, "-1.23457e-308"},
    {1e-308, "1e-308"},
    {4.9e-324, "4.94066e-324"},  // smallest subnormal
    {-4.9e-324, "-4.94066e-324"},
    {2.225073858507201e-308, "2.22507e-308"},  // largest subnormal

    // Values that are not finite.
    {FromBits(0x7FF0000000000000), "1.#INF"},
    {FromBits(0xFFF0000000000000), "-1.#INF"},
    {FromBits(0xFFF8000000000000), "-1.#IND"},   // invalid operation
    {FromBits(0x7FF8000000000000), "1.#QNAN"},   // same fraction, sign clear
    {FromBits(0xFFF8000000000001), "-1.#QNAN"},  // invalid-operation bits plus a payload bit
    {FromBits(0xFFFC000000000000), "-1.#QNAN"},
    {FromBits(0x7FFFFFFFFFFFFFFF), "1.#QNAN"},
    {FromBits(0xFFFFFFFFFFFFFFFF), "-1.#QNAN"},
    {FromBits(0x7FF0000000000001), "1.#QNAN"},   // signalling
    {FromBits(0xFFF4000000000000), "-1.#QNAN"},  // signalling
};

TEST(NumberTextTest, FormatDoubleTable) {
    for (const DoubleCase& c : kDoubleCases) {
        EXPECT_EQ(Format(c.value), c.text)
            << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(c.value);
    }
}

TEST(NumberTextTest, FormatDoubleLibraryNonFinite) {
    EXPECT_EQ(Format(std::numeric_limits<double>::infinity()), "1.#INF");
    EXPECT_EQ(Format(-std::numeric_limits<double>::infinity()), "-1.#INF");
    EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN()), "1.#QNAN");
    // Negating the default quiet NaN gives exactly the invalid-operation bits.
    EXPECT_EQ(Format(-std::numeric_limits<double>::quiet_NaN()), "-1.#IND");
}

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
// On x86 an invalid operation produces the NaN with only the sign and the top
// fraction bit set; a voltage computed as 0 * inf or 0 / 0 must read -1.#IND.
TEST(NumberTextTest, FormatDoubleInvalidOperationAtRunTime) {
    volatile double zero = 0.0;
    volatile double infinity = std::numeric_limits<double>::infinity();
    const double product = zero * infinity;
    const double quotient = zero / zero;
    const double difference = infinity - infinity;
    EXPECT_EQ(Format(product), "-1.#IND");
    EXPECT_EQ(Format(quotient), "-1.#IND");
    EXPECT_EQ(Format(difference), "-1.#IND");
    EXPECT_EQ(Format(-product), "1.#QNAN");
}
#endif

// Every finite double, read back, lies within half a unit of the sixth digit
// (plus the 17-digit step) of the value, and any exponent has at least three
// digits and a sign.
TEST(NumberTextTest, FormatDoubleRandomValuesReadBack) {
    std::mt19937_64 random(20240611u);
    for (int i = 0; i < 200000; ++i) {
        const double value = FromBits(random());
        if (!std::isfinite(value)) continue;
        const std::string text = Format(value);
        double read = 0.0;
        const std::from_chars_result result =
            std::from_chars(text.data(), text.data() + text.size(), read);
        ASSERT_EQ(result.ec, std::errc()) << text;
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(std::signbit(read), std::signbit(value)) << text;
        // Subnormals read back to the nearest point of a coarser grid.
        ASSERT_LE(std::fabs(read - value),
                  std::fabs(value) * 5.0001e-6 + std::numeric_limits<double>::denorm_min())
            << text;
        const std::size_t e = text.find('e');
        if (e != std::string::npos) {
            ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
            ASSERT_GE(text.size() - e - 2, 3u) << text;
            ASSERT_NE(text[e - 1], '0') << text;
            ASSERT_NE(text[e - 1], '.') << text;
        }
    }
}

// Each case's value formats to its text, and nothing past the text is written.
template <typename Format, typename Cases>
void ExpectTexts(Format format, const Cases& cases) {
    for (const auto& c : cases) {
        char buffer[kMaxNumberText + 8];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t length = format(c.value, buffer);
        EXPECT_EQ(std::string_view(buffer, length), c.text);
        EXPECT_EQ(buffer[length], '#') << c.text;
    }
}

TEST(NumberTextTest, FormatUInt32) {
    const struct {
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {0u, "0"},
        {1u, "1"},
        {9u, "9"},
        {10u, "10"},
        {1000u, "1000"},
        {123456789u, "123456789"},
        {2147483648u, "2147483648"},
        {4294967295u, "4294967295"},
    };
    ExpectTexts(FormatUInt32, cases);
}

TEST(NumberTextTest, FormatInt32) {
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {4, "4"},
        {-10, "-10"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    ExpectTexts(FormatInt32, cases);
}

TEST(NumberTextTest, AppendFormsExtendTheText) {
    std::string line = "Num,";
    AppendUInt32(line, 4294967295u);
    line += ',';
    AppendDouble(line, -5.12);
    line += ',';
    AppendDouble(line, 1234567.0);
    line += ',';
    AppendDouble(line, FromBits(0xFFF8000000000000));
    line += ',';
    AppendInt32(line, std::numeric_limits<std::int32_t>::min());
    line += ',';
    AppendInt32(line, 3);
    line += ',';
    AppendDouble(line, -0.0);
    EXPECT_EQ(line, "Num,4294967295,-5.12,1.23457e+006,-1.#IND,-2147483648,3,-0");

    // Each append agrees with the buffer form.
    for (const DoubleCase& c : kDoubleCases) {
        std::string text = "x";
        AppendDouble(text, c.value);
        EXPECT_EQ(text, std::string("x") + c.text);
    }
}

}  // namespace
