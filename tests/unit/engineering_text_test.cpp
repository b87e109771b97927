// Engineering units: the prefix is chosen for the number as it is written,
// so a value that rounds up to 1000 takes the next prefix; zero, values that
// are not finite and values past either end of the prefixes keep a text.
#include "conv/csv/engineering_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(EngineeringText, ScalesToThePrefixOfTheWrittenNumber) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* unit;
        int digits;
        MicroSign micro;
        std::string text;
    } cases[] = {
        {2.5e-6, "s", 6, MicroSign::kUtf8, "2.5 \xC2\xB5s"},
        {2.5e-6, "s", 6, MicroSign::kAscii, "2.5 us"},
        {1e8, "Sa/s", 6, MicroSign::kAscii, "100 MSa/s"},
        {-0.0002, "V", 4, MicroSign::kAscii, "-200 uV"},
        {999.96, "V", 4, MicroSign::kUtf8, "1 kV"},      // rounds up at four digits
        {999.96, "V", 6, MicroSign::kUtf8, "999.96 V"},  // not at six
        {0.0009994, "s", 4, MicroSign::kUtf8, "999.4 \xC2\xB5s"},
        {123456.7, "Hz", 4, MicroSign::kAscii, "123.5 kHz"},
        {1e-15, "s", 6, MicroSign::kAscii, "0.001 ps"},      // below p
        {4e12, "Sa/s", 6, MicroSign::kAscii, "4000 GSa/s"},  // above G
        {0, "V", 6, MicroSign::kAscii, "0 V"},
        {-inf, "s", 4, MicroSign::kUtf8, "-inf s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EngineeringText(c.value, c.unit, c.digits, c.micro), c.text);
    }
}

TEST(EngineeringText, ThePrefixAloneServesAnAxisOfManyLabels) {
    const SiPrefix p = SiPrefixFor(0.05, 4, MicroSign::kUtf8);
    EXPECT_EQ(p.scale, 1e-3);
    EXPECT_STREQ(p.name, "m");
    EXPECT_STREQ(SiPrefixFor(7e-7, 4, MicroSign::kAscii).name, "n");
    EXPECT_STREQ(SiPrefixFor(0, 4, MicroSign::kAscii).name, "p");
}

}  // namespace
