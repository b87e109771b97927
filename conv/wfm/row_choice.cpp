#include "conv/wfm/row_choice.h"

#include "conv/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

namespace {

// A unit's power of ten.
struct Suffix {
    std::string_view text;
    int exponent;
};

// Longest first: "ms" before "s".
constexpr Suffix kSuffixes[] = {{"ms", -3}, {"us", -6}, {"ns", -9}, {"ps", -12}, {"s", 0}};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The least row whose time row / frequency is at or after `seconds`,
// decided by the same division the time column makes.
std::uint64_t FirstRowAt(double seconds, double frequency, std::uint64_t limit) {
    const double guess = std::ceil(seconds * frequency);
    if (!(guess < static_cast<double>(limit))) return limit;
    auto row = static_cast<std::uint64_t>(std::max(0.0, guess));
    while (row > 0 && static_cast<double>(row - 1) / frequency >= seconds) --row;
    while (row < limit && static_cast<double>(row) / frequency < seconds) ++row;
    return row;
}

// A plain decimal number: digits with an optional point and fraction, and an
// optional exponent ("2.5", ".5", "1e-3"); no sign, so never negative.
bool IsPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// The plain decimal `text` times 10^shift, as a decimal text of its own: the
// same digits with the exponent moved, so that "7" shifted by -9 is "7e-9"
// and is read as that text is, never as 7 times 1e-9 (which rounds twice).
std::string ShiftedDecimal(std::string_view text, int shift) {
    if (shift == 0) return std::string(text);
    const std::size_t e = text.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || negative) digits.remove_prefix(1);
        // Past this any number of digits (a command line's) is 0 or
        // infinite; kept at it, the sum below cannot wrap.
        constexpr std::int64_t kFar = 1'000'000'000'000;
        for (const char c : digits) exponent = std::min(kFar, exponent * 10 + (c - '0'));
        if (negative) exponent = -exponent;
    }
    return std::string(text.substr(0, e)) + "e" + std::to_string(exponent + shift);
}

// A plain decimal number's value, the double nearest it. Read in the classic
// locale, whatever the program's, and without std::from_chars for doubles,
// which not every standard library has.
std::optional<double> DecimalValue(const std::string& text) {
    std::istringstream in{text};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // A number past the double's range fails the stream: too large a bound.
    if (in.fail()) return std::nullopt;
    return value;
}

std::uint64_t RowOf(const RowBound& bound, double frequency, std::uint64_t limit) {
    if (bound.unit == RowBound::kRow) return std::min(bound.row, limit);
    return FirstRowAt(bound.seconds, frequency, limit);
}

std::string BoundText(const RowBound& bound) {
    if (bound.unit == RowBound::kRow) return std::to_string(bound.row) + "r";
    return ShortestText(bound.seconds) + "s";
}

}  // namespace

std::optional<RowBound> ParseRowBound(std::string_view text) {
    RowBound bound;
    if (EndsWith(text, "r")) {
        text.remove_suffix(1);
        std::uint64_t row = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), row);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        bound.unit = RowBound::kRow;
        bound.row = row;
        return bound;
    }
    int exponent = 0;
    for (const Suffix& s : kSuffixes) {
        if (EndsWith(text, s.text)) {
            text.remove_suffix(s.text.size());
            exponent = s.exponent;
            break;
        }
    }
    // A time with a unit is the decimal it writes, in seconds: "7ns" is the
    // same instant as "7e-9".
    if (!IsPlainDecimal(text)) return std::nullopt;
    const std::optional<double> seconds = DecimalValue(ShiftedDecimal(text, exponent));
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    bound.unit = RowBound::kSeconds;
    bound.seconds = *seconds;
    return bound;
}

RowPlan WholeCapture(std::uint32_t captureRows) {
    RowPlan plan;
    plan.end = captureRows;
    plan.rows = captureRows;
    plan.captureRows = captureRows;
    return plan;
}

ConvStatus PlanRows(const RowChoice& choice, std::uint32_t captureRows, double frequency,
                    RowPlan& plan) {
    plan = WholeCapture(captureRows);
    if (choice.IsWhole()) return kConvOk;
    plan.chosen = true;
    const bool seconds =
        choice.from.unit == RowBound::kSeconds || choice.to.unit == RowBound::kSeconds;
    const bool hasTimes =
        std::isfinite(frequency) && frequency > 0 && std::isfinite(1.0 / frequency);
    if (seconds && !hasTimes) return kConvNoSampleTime;

    const std::uint64_t first =
        choice.from.unit == RowBound::kNone ? 0 : RowOf(choice.from, frequency, captureRows);
    const std::uint64_t end =
        choice.to.unit == RowBound::kNone ? captureRows : RowOf(choice.to, frequency, captureRows);
    if (first >= end) return kConvRowsOutside;
    plan.first = static_cast<std::uint32_t>(first);
    plan.end = static_cast<std::uint32_t>(end);

    const std::uint64_t window = end - first;
    plan.every = std::max<std::uint64_t>(1, choice.every);
    // Rounded up without adding `every` first, which may be near 2^64: the
    // window's first row is always kept.
    plan.rows = window / plan.every + (window % plan.every != 0 ? 1 : 0);
    // A limit the window's rows stay within keeps them all.
    if (choice.peaks >= 2 && choice.peaks < plan.rows) {
        if (plan.every > 1) {
            // Buckets over the picked rows would skip peaks between them;
            // the limit applies to the window itself.
            plan.every = 1;
        }
        plan.buckets = static_cast<std::uint32_t>(choice.peaks / 2);
        plan.rows = std::uint64_t{2} * plan.buckets;
    }
    return kConvOk;
}

std::string DescribeRowChoice(const RowChoice& choice) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (choice.from.unit != RowBound::kNone) add("--from " + BoundText(choice.from));
    if (choice.to.unit != RowBound::kNone) add("--to " + BoundText(choice.to));
    if (choice.every > 1) add("--every " + std::to_string(choice.every));
    if (choice.peaks > 0) add("--rows " + std::to_string(choice.peaks));
    return text;
}
