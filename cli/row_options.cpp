#include "cli/row_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

#include "cli/paths.h"
#include "conv/wfm/open_waveform.h"

namespace cli {

namespace {

std::optional<std::uint64_t> Count(const std::string& text, std::uint64_t least) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < least)
        return std::nullopt;
    return value;
}

std::string Seconds(double seconds) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, seconds).ptr) + " s";
}

}  // namespace

bool RowOptions::AnyGiven() const {
    for (const CLI::Option* option : declared)
        if (option && option->count() > 0) return true;
    return false;
}

void DeclareRows(CLI::App& app, RowOptions& given, const char* group) {
    given.declared[0] =
        app.add_option("--from", given.from,
                       "first row kept: seconds from the first sample (2.5us, 10ms) or a row "
                       "number (1000r)")
            ->option_text("T")
            ->group(group);
    given.declared[1] =
        app.add_option("--to", given.to, "end of the window, not kept itself: seconds or 1000r")
            ->option_text("T")
            ->group(group);
    given.declared[2] = app.add_option("--every", given.every,
                                       "keep rows 0, N, 2N, ... of the window (skips what lies "
                                       "between)")
                            ->option_text("N")
                            ->group(group);
    given.declared[3] =
        app.add_option("--rows", given.rows,
                       "at most N rows: each of N/2 buckets gives the min and max of each "
                       "channel, so no peak is lost")
            ->option_text("N")
            ->group(group);
    given.declared[2]->excludes(given.declared[3]);
}

RowParse ParseRows(const RowOptions& given) {
    RowParse parse;
    RowChoice& choice = parse.choice;
    const auto bound = [&parse](const CLI::Option* option, const std::string& text,
                                const char* name, RowBound& to) {
        if (!option || option->count() == 0 || !parse.error.empty()) return;
        const std::optional<RowBound> b = ParseRowBound(text);
        if (b) {
            to = *b;
            return;
        }
        parse.error = std::string(name) +
                      " takes seconds from the first sample (0.5, 2.5us, 10ms) or a row number "
                      "with r after it (1000r); \"" +
                      text + "\" is neither";
    };
    bound(given.declared[0], given.from, "--from", choice.from);
    bound(given.declared[1], given.to, "--to", choice.to);
    if (!parse.error.empty()) return parse;
    if (given.declared[2] && given.declared[2]->count() > 0) {
        const auto n = Count(given.every, 1);
        if (!n) {
            parse.error = "--every takes a whole number of rows, 1 or more; \"" + given.every +
                          "\" is not one";
            return parse;
        }
        choice.every = *n;
    }
    if (given.declared[3] && given.declared[3]->count() > 0) {
        const auto n = Count(given.rows, 2);
        if (!n) {
            parse.error =
                "--rows takes a whole number of rows, 2 or more (a minimum and a "
                "maximum); \"" +
                given.rows + "\" is not one";
            return parse;
        }
        choice.peaks = *n;
    }
    const bool sameUnit = choice.from.unit == choice.to.unit && choice.to.unit != RowBound::kNone;
    const bool empty =
        sameUnit && (choice.from.unit == RowBound::kRow ? choice.from.row >= choice.to.row
                                                        : choice.from.seconds >= choice.to.seconds);
    if (empty) parse.error = "--from " + given.from + " --to " + given.to + ": the window is empty";
    return parse;
}

std::optional<std::string> RowsOutside(const RowChoice& choice, const std::string& input) {
    if (choice.IsWhole()) return std::nullopt;
    const OpenedWaveform w = OpenWaveform(ToPath(input));
    if (!w.HasRecords()) return std::nullopt;
    RowPlan plan;
    const ConvStatus status = PlanRows(choice, w.rows, w.header.samplingFrequency, plan);
    if (status == kConvNoSampleTime)
        return input + ": its sampling frequency gives no times; give rows as 1000r";
    if (status != kConvRowsOutside) return std::nullopt;
    std::string length = std::to_string(w.rows) + " rows";
    const double f = w.header.samplingFrequency;
    if (f > 0 && std::isfinite(f) && std::isfinite(1 / f))
        length += ", " + Seconds(static_cast<double>(w.rows) / f);
    return DescribeRowChoice(choice) + ": " + input + ": the window lies outside the capture (" +
           length + ")";
}

std::optional<std::string> SpreadsheetHint(const OutputFormat& format, std::uint64_t rows) {
    // The metadata block's 21 lines are lines of the sheet too.
    constexpr std::uint64_t kBlockLines = 21;
    if (&format != &DefaultOutputFormat() || rows + kBlockLines <= kSpreadsheetRows)
        return std::nullopt;
    return "wfm2csv: note: spreadsheets open at most 1,048,576 rows; --rows N keeps N rows with "
           "every peak, --from/--to a window";
}

}  // namespace cli
