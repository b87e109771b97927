/*
 * Turns the row options' texts into a RowChoice and words the errors for the user. ParseRowChoice
 * finds what is wrong with the options alone, before a capture is needed; RowsOutsideCapture then
 * tries the choice on an opened capture through PlanRows. On an error the choice may be half
 * filled, so callers must look at the error first.
 */
#include "conv/wfm/row_choice_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "conv/float_text.h"

namespace {

// The whole text must be an unsigned number: a sign, trailing characters or a value past 64 bits
// give nothing, as does one below `least`.
std::optional<std::uint64_t> Count(const std::string& text, std::uint64_t least) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least)
        return std::nullopt;
    return value;
}

// A bound's text read into `to`; the usage error's text when it is neither
// seconds nor a row number.
std::string ReadBound(const std::optional<std::string>& text, const char* name, RowBound& to) {
    // An option not given is no error and leaves the bound at kNone; an empty result means
    // success.
    if (!text) return {};
    if (const std::optional<RowBound> b = ParseRowBound(*text)) {
        to = *b;
        return {};
    }
    return std::string(name) +
           " takes seconds from the first sample (0.5, 2.5us, 10ms) or a row number with r "
           "after it (1000r); \"" +
           *text + "\" is neither";
}

}  // namespace

RowChoiceParse ParseRowChoice(const RowChoiceTexts& given) {
    RowChoiceParse parse;
    RowChoice& choice = parse.choice;
    if (given.every && given.rows) {
        parse.error = "--every and --rows cannot be used together";
        return parse;
    }
    parse.error = ReadBound(given.from, "--from", choice.from);
    if (parse.error.empty()) parse.error = ReadBound(given.to, "--to", choice.to);
    if (!parse.error.empty()) return parse;
    if (given.every) {
        const auto n = Count(*given.every, 1);
        if (!n) {
            parse.error = "--every takes a whole number of rows, 1 or more; \"" + *given.every +
                          "\" is not one";
            return parse;
        }
        choice.every = *n;
    }
    if (given.rows) {
        const auto n = Count(*given.rows, 2);
        if (!n) {
            parse.error =
                "--rows takes a whole number of rows, 2 or more (a minimum and a "
                "maximum); \"" +
                *given.rows + "\" is not one";
            return parse;
        }
        // Each bucket gives two rows, hence the least of 2; an odd limit is rounded down when
        // planned, 7 giving 3 buckets and 6 rows.
        choice.peaks = *n;
    }
    // Bounds of different units, such as 1000r and 10ms, can be compared only with a sampling
    // frequency, so they are left to PlanRows.
    const bool sameUnit = choice.from.unit == choice.to.unit && choice.to.unit != RowBound::kNone;
    // `to` is exclusive, so equal bounds hold no row: 5r to 5r is empty.
    const bool empty =
        sameUnit && (choice.from.unit == RowBound::kRow ? choice.from.row >= choice.to.row
                                                        : choice.from.seconds >= choice.to.seconds);
    // Both texts exist here, since a bound has a unit only if its option was given.
    if (empty)
        parse.error = "--from " + *given.from + " --to " + *given.to + ": the window is empty";
    return parse;
}

std::optional<std::string> RowsOutsideCapture(const RowChoice& choice,
                                              const OpenedWaveform& capture,
                                              const std::string& input) {
    // Without records there is no row count or frequency to plan with.
    if (choice.IsWhole() || !capture.HasRecords()) return std::nullopt;
    RowPlan plan;
    const double f = capture.header.samplingFrequency;
    const ConvStatus status = PlanRows(choice, capture.rows, f, plan);
    if (status == kConvNoSampleTime)
        return input + ": its sampling frequency gives no times; give rows as 1000r";
    if (status != kConvRowsOutside) return std::nullopt;
    std::string length = std::to_string(capture.rows) + " rows";
    // The length in seconds is added only when the frequency gives times: 1000 rows at 500 a
    // second last 2 seconds.
    if (f > 0 && std::isfinite(f) && std::isfinite(1 / f))
        length += ", " + ShortestText(static_cast<double>(capture.rows) / f) + " s";
    return DescribeRowChoice(choice) + ": " + input + ": the window lies outside the capture (" +
           length + ")";
}
