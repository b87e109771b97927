// How wfm2csv's command line speaks to people: CLI11's help laid out as one
// line per option under its group's heading, and CLI11's parse errors
// reworded. Nothing here knows wfm2csv's options; they come from the app.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

// Usage line, description, then each option group in the order of its first
// option: "  -o, --output PATH   description" with the descriptions aligned;
// then the footer. Leaves out CLI11's "REQUIRED", "Excludes:" and validator
// texts: what an option excludes is said where it matters, in its error.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;

    // "-o, --output PATH"; the value's name is the option text when the
    // option sets one, else its type name without validator descriptions.
    static std::string OptionTerm(const CLI::Option& option);
};

// A parse error as one sentence: "--output and --dir cannot be used together"
// rather than "--output excludes --dir".
std::string ReadableParseError(const CLI::ParseError& error);

// Lines of `term  text` pairs, the texts aligned after the longest term (or
// `termWidth`, when wider) and wrapped at `width` columns under themselves.
struct TermText {
    std::string term;
    std::string text;
};
std::string TermList(const std::vector<TermText>& rows, std::size_t termWidth = 0,
                     std::size_t width = 79);

}  // namespace cli
