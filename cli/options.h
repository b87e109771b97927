// The converter's command line, parsed with CLI11.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conv/plan/request.h"
#include "conv/wfm/row_choice.h"

namespace cli {

struct Options {
    std::vector<std::string> inputs;  // UTF-8, as given
    std::string output;               // -o: the output path of the one input
    std::string outputDir;            // -d: folder for every output file
    bool force = false;               // -f: replace existing outputs
    bool noClobber = false;           // -n: skip inputs whose output exists
    bool quiet = false;               // -q: nothing but errors
    bool verbose = false;             // -v: finished lines and summary off a terminal too
    bool info = false;                // --info: print the headers, convert nothing
    bool measure = false;             // --measure: print each channel's measurements
    bool json = false;                // --json: --info or --measure as one JSON object per file
    bool describe = false;            // --describe: the description beside each output
    bool sync = false;                // --sync: outputs on the disk before they count as written
    std::string format;               // -F: the output format's id (empty: not given)
    std::string channels;             // -C: the channels to write, as given (all when empty)
    bool time = false;                // --time: a column of sample times
    bool plain = false;               // --plain: a CSV without its settings block
    RowChoice rows;                   // --from, --to, --every, --rows: the rows to write
    unsigned jobs = 1;                // -j: files converted at once
    // Batches: where the inputs come from and what is told of each.
    std::vector<std::string> filesFrom;  // --files-from: lists of inputs ("-": standard input)
    bool nulSeparated = false;           // -0: the lists' names end in NUL, not a line end
    bool follow = false;                 // --follow: enter links to folders
    std::string report;                  // --report: the JSON-lines report ("-": standard output)
};

struct ParseOutcome {
    std::optional<Options> options;  // set when there is work to do
    int exitCode = 0;                // otherwise the process's exit status
    std::string out;                 // text for standard output (help, version)
    std::string err;                 // text for standard error (usage errors)
};

// `args` are the UTF-8 arguments without the program name.
ParseOutcome ParseOptions(const std::vector<std::string>& args, unsigned defaultJobs);

// The request the options make of `inputs` (the files and walked folders
// their names gave): the one form in which every front end asks for
// conversions (conv/plan/request.h).
plan::Request RequestOf(const Options& o, std::vector<plan::InputFile>&& inputs = {});

// A usage error's lines: "wfm2csv: TEXT" and where to look for help.
std::string UsageText(const std::string& text);

constexpr int kExitUsage = 2;
// After a stop request (Ctrl-C, SIGTERM, SIGHUP), as shells report a death by SIGINT.
constexpr int kExitInterrupted = 130;
// When the reader of standard output went away before the end (`wfm2csv -o -
// run.wfm | head`), and nothing else failed. Not 0, since the output was not
// all delivered; and the status a shell reports for a tool that SIGPIPE
// ended (128 + 13), which is what every other tool of such a pipeline gives
// and what scripts under `set -o pipefail` already accept from `| head`.
constexpr int kExitReaderGone = 141;

// What -o takes for standard output.
inline constexpr char kStandardOutput[] = "-";
// What --files-from takes for standard input.
inline constexpr char kStandardInput[] = "-";

}  // namespace cli
