#include "cli/row_options.h"

#include <CLI/CLI.hpp>
#include <utility>

#include "conv/wfm/row_choice_text.h"

namespace cli {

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
    RowChoiceTexts texts;
    const auto take = [&given](int i, const std::string& text, std::optional<std::string>& to) {
        if (given.declared[i] && given.declared[i]->count() > 0) to = text;
    };
    take(0, given.from, texts.from);
    take(1, given.to, texts.to);
    take(2, given.every, texts.every);
    take(3, given.rows, texts.rows);
    RowChoiceParse parse = ParseRowChoice(texts);
    return {parse.choice, std::move(parse.error)};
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
