// The options that choose rows (--from, --to, --every, --rows): declared,
// checked after parsing, checked against each input, and the hint for a CSV
// longer than a spreadsheet opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "conv/formats/registry.h"
#include "conv/wfm/row_choice.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// The options' texts as given, until they are checked.
struct RowOptions {
    std::string from, to, every, rows;
    CLI::Option* declared[4] = {};  // --from, --to, --every, --rows

    bool AnyGiven() const;
};

// Declares the four options in `group`.
void DeclareRows(CLI::App& app, RowOptions& given, const char* group);

// The choice the options make, or the usage error's text.
struct RowParse {
    RowChoice choice;
    std::string error;
};
RowParse ParseRows(const RowOptions& given);

// The rows a spreadsheet opens at most.
constexpr std::uint64_t kSpreadsheetRows = 1048576;

// The one hint for an output of `rows` data rows in `format` that a
// spreadsheet cannot open whole (the metadata block counted), or nothing.
std::optional<std::string> SpreadsheetHint(const OutputFormat& format, std::uint64_t rows);

}  // namespace cli
