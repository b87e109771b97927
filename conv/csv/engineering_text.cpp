/*
 * Turns a double into a short label by finding its prefix from the absolute value, dividing the
 * signed value by that prefix's scale, and appending prefix and unit.
 */
#include "conv/csv/engineering_text.h"

#include <cmath>
#include <iterator>

#include "conv/float_text.h"

SiPrefix SiPrefixFor(double magnitude, int digits, MicroSign micro) {
    static constexpr SiPrefix kPrefixes[] = {{1e9, "G"},  {1e6, "M"},  {1e3, "k"},
                                             {1, ""},     {1e-3, "m"}, {1e-6, "\xC2\xB5"},
                                             {1e-9, "n"}, {1e-12, "p"}};
    // The least value that reads as 1 at this many digits: 0.9995 at four.
    const double least = 1.0 - 0.5 * std::pow(10.0, 1 - digits);
    // Stays in place when the magnitude is below every threshold: 5e-14 is still written in p, as
    // 0.05.
    SiPrefix prefix = kPrefixes[std::size(kPrefixes) - 1];
    // Scales run from largest to smallest, so the first match is the largest that fits; reordering
    // the table would break this.
    for (const SiPrefix& p : kPrefixes) {
        if (magnitude >= p.scale * least) {
            prefix = p;
            break;
        }
    }
    // The exact comparison holds because the scale is copied from the same literal in the table.
    if (prefix.scale == 1e-6 && micro == MicroSign::kAscii) prefix.name = "u";
    return prefix;
}

std::string EngineeringText(double value, std::string_view unit, int digits, MicroSign micro) {
    const auto number = [digits](double v) { return GeneralText(v, digits); };
    std::string text;
    // Without this branch zero and NaN would fail every threshold and come out with p, and
    // infinity would take G.
    if (!std::isfinite(value) || value == 0) {
        text = number(value) + " ";
    } else {
        const SiPrefix p = SiPrefixFor(std::fabs(value), digits, micro);
        text = number(value / p.scale) + " " + p.name;
    }
    return text.append(unit);
}
