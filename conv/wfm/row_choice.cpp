#include "conv/wfm/row_choice.h"

#include "conv/float_text.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

struct Suffix {
    std::string_view text;
    double scale;
};

// Longest first: "ms" before "s".
constexpr Suffix kSuffixes[] = {
    {"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9}, {"ps", 1e-12}, {"s", 1.0}};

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
// optional exponent ("2.5", ".5", "1e-3"); no sign, so never negative. Read
// in the classic locale, whatever the program's, and without
// std::from_chars for doubles, which not every standard library has.
std::optional<double> DecimalNumber(std::string_view text) {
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
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    std::istringstream in{std::string(text)};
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
    double scale = 1;
    for (const Suffix& s : kSuffixes) {
        if (EndsWith(text, s.text)) {
            text.remove_suffix(s.text.size());
            scale = s.scale;
            break;
        }
    }
    const std::optional<double> number = DecimalNumber(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double value = *number;
    bound.unit = RowBound::kSeconds;
    bound.seconds = value * scale;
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
