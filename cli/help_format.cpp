/*
 * Lays out the help text and rewords parse errors, returning strings and printing nothing.
 * make_help turns each option into a term with OptionTerm, measures the widest term, then hands
 * each group's rows to TermList, which wraps the descriptions under their own column.
 * ReadableParseError stands apart and works on the message text of the CLI11 exception alone.
 */
#include "cli/help_format.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace cli {

namespace {

constexpr std::size_t kIndent = 2;
constexpr std::size_t kGap = 3;

// `text` broken at spaces into lines of at most `width` columns, every line
// after the first indented by `indent`.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width) {
    // At least 20 columns are kept for text, even if lines then pass `width`: indent 30 and width
    // 79 leave 49, but indent 30 and width 40 still give 20. The comparison also keeps the
    // unsigned subtraction from wrapping.
    const std::size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    std::size_t lineLength = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(i, end - i);
        // The 1 is the space before the word. A word longer than `room` is not split; it gets a
        // line to itself and overruns.
        if (lineLength > 0 && lineLength + 1 + word.size() > room) {
            out += '\n';
            out.append(indent, ' ');
            lineLength = 0;
        } else if (lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        i = end + 1;
    }
    return out;
}

std::vector<const CLI::Option*> GroupOptions(const CLI::App& app, const std::string& group) {
    return app.get_options(
        [&group](const CLI::Option* o) { return o->nonpositional() && o->get_group() == group; });
}

}  // namespace

std::string TermList(const std::vector<TermText>& rows, std::size_t termWidth, std::size_t width) {
    // The caller's `termWidth` is a minimum, so a longer term in these rows still widens the
    // column.
    for (const auto& r : rows) termWidth = std::max(termWidth, r.term.size());
    const std::size_t column = kIndent + termWidth + kGap;
    std::string out;
    for (const auto& r : rows) {
        std::string line(kIndent, ' ');
        line += r.term;
        if (!r.text.empty()) {
            // Cannot wrap below zero: the line holds the indent and a term no longer than
            // termWidth, so at least kGap spaces are added. A 17-character term that is the widest
            // puts the text at column 2 + 17 + 3 = 22.
            line.append(column - line.size(), ' ');
            line += Wrap(r.text, column, width);
        }
        out += line + "\n";
    }
    return out;
}

std::string HelpFormatter::OptionTerm(const CLI::Option& option) {
    std::string term;
    for (const auto& s : option.get_snames()) term += (term.empty() ? "-" : ", -") + s;
    for (const auto& l : option.get_lnames()) term += (term.empty() ? "--" : ", --") + l;
    std::string value = option.get_option_text();
    // Flags take no value, so their maximum type size is 0 and they show no value name.
    if (value.empty() && option.get_type_size_max() > 0) {
        value = option.get_type_name();
        // CLI11 appends validator descriptions after a colon; without a colon, find gives npos and
        // the whole name stays.
        value = value.substr(0, value.find(':'));
    }
    if (!value.empty()) term += " " + value;
    return term;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode) const {
    std::string out = make_usage(app, name);
    if (!app->get_description().empty()) out += "\n" + Wrap(app->get_description(), 0, 79) + "\n";
    // One term width for every group, so that all descriptions share a column.
    std::size_t termWidth = 0;
    for (const CLI::Option* o : app->get_options())
        if (o->nonpositional()) termWidth = std::max(termWidth, OptionTerm(*o).size());
    for (const std::string& group : app->get_groups()) {
        std::vector<TermText> rows;
        for (const CLI::Option* o : GroupOptions(*app, group))
            rows.push_back({OptionTerm(*o), o->get_description()});
        // CLI11 hides options by giving them an empty group name, so that group is not printed.
        if (group.empty() || rows.empty()) continue;
        out += "\n" + group + ":\n" + TermList(rows, termWidth);
    }
    const std::string footer = app->get_footer();
    if (!footer.empty()) out += "\n" + footer + (footer.ends_with('\n') ? "" : "\n");
    return out;
}

std::string ReadableParseError(const CLI::ParseError& error) {
    // CLI11's texts, recognised by their fixed words. (No <regex>: with the
    // sanitizers GCC 12 warns inside it, and warnings are errors.)
    const std::string text = error.what();
    // Gives the text before and after `word`, or two empty strings when it is absent; the callers'
    // checks for non-empty parts rely on that.
    auto split = [&text](std::string_view word) -> std::pair<std::string, std::string> {
        const std::size_t at = text.find(word);
        if (at == std::string::npos) return {};
        return {text.substr(0, at), text.substr(at + word.size())};
    };
    if (auto [a, b] = split(" excludes "); !a.empty() && !b.empty())
        return a + " and " + b + " cannot be used together";
    // Turns "--output: 1 required PATH missing" into "--output needs a value" by keeping what
    // precedes the first colon.
    if (text.ends_with(" missing") && text.find(" required ") != std::string::npos)
        return text.substr(0, text.find(':')) + " needs a value";
    // The prefix matches both the singular "argument was" and the plural "arguments were".
    if (auto [a, b] = split(" not expected: "); a.starts_with("The following argument"))
        return "unknown option: " + b;
    if (auto [a, b] = split(": too many inputs for a flag"); !a.empty() && b.empty())
        return a + " takes no value";
    if (auto [a, b] = split(" is required"); !a.empty() && b.empty()) return a + " is missing";
    // A message that fits no pattern is passed on unchanged, so new CLI11 wording loses only the
    // rewording.
    return text;
}

}  // namespace cli
