#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/error_line.h"
#include "cli/help_format.h"
#include "cli/row_options.h"
#include "cli/version.h"
#include "cli/visible_text.h"
#include "conv/conv_status.h"
#include "conv/formats/registry.h"
#include "conv/job/outcome.h"

namespace cli {

namespace {

constexpr unsigned kMaxJobs = 256;

constexpr const char* kExamples = R"(Examples:
  wfm2csv run1.wfm                    -> run1.csv beside it
  wfm2csv -d csv/ captures/*.wfm      each capture -> csv/NAME.csv
  wfm2csv -o /tmp/first.csv run1.bin  one file, its output named
  wfm2csv -n -d csv/ captures/*.wfm   only the captures not converted before
  wfm2csv -f -j 2 *.wfm               replace earlier outputs, two at a time
  wfm2csv -C CH1,CH3 --time run1.wfm  two channels and a Time column
  wfm2csv --rows 100000 run1.wfm      at most 100000 rows, every peak kept
  wfm2csv --from 2ms --to 3ms run1.wfm  one millisecond of the capture
  wfm2csv -F npy run1.wfm             -> run1.npy (see --list-formats)
  wfm2csv -F svg run1.wfm             -> run1.svg, a picture of the capture
  wfm2csv -o run1.mat run1.wfm        the format from the name: a MATLAB file
  wfm2csv --plain run1.wfm            a CSV of the heading row and rows alone
  wfm2csv -o - run1.wfm | head        the output to standard output
  wfm2csv --info run1.wfm             the settings only, nothing converted
  wfm2csv --measure run1.wfm          each channel's vpp, rms, frequency, ...
  wfm2csv -d csv/ captures/           all below captures/, its folders kept
  wfm2csv --files-from list --report r.jsonl  the files of a list, reported
)";

constexpr const char* kClosing =
    "Each CSV file starts with 21 lines of metadata (the capture's settings; line\n"
    "21 heads the data rows), or with --plain with the heading line alone. Korvane's\n"
    "docs/spreadsheets-and-matlab.md describes them line by line.\n";

std::string Footer() {
    std::string text = kExamples;
    text += "\nExit status:\n";
    text += TermList({{"0", "every file converted (or skipped by -n)"},
                      {"1", "at least one file failed"},
                      {"2", "usage error"},
                      {"130", "interrupted (Ctrl-C); nothing unfinished is kept"},
                      {"141", "the reader of standard output (-o -) left before the end"}});
    text += "\nStatus codes, in the error lines \"wfm2csv: FILE: REASON (status N)\":\n";
    std::vector<TermText> codes;
    // A format's limit is its own: the formats with one say what they cannot hold.
    for (std::uint32_t code = kConvOk + 1; IsKnownStatus(code); ++code)
        codes.push_back({std::to_string(code),
                         code == kConvFormatLimit ? FormatLimitsReason() : StatusReason(code)});
    text += TermList(codes, 3);
    return text + "\n" + kClosing;
}

std::string FormatList() {
    std::string list;
    for (const OutputFormat& f : OutputFormats()) {
        std::string id = f.id;
        id.resize(std::max<std::size_t>(id.size() + 2, 7), ' ');
        std::string ext = f.extension;
        ext.resize(std::max<std::size_t>(ext.size() + 2, 7), ' ');
        list += id + ext + f.description + "\n";
    }
    return list;
}

// -j's value: a whole number from 1 to kMaxJobs.
std::optional<unsigned> ParseJobs(const std::string& text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxJobs)
        return std::nullopt;
    return value;
}

// The options once declared: what the checks after parsing ask of them.
struct Declared {
    CLI::Option* output = nullptr;
    CLI::Option* dir = nullptr;
    CLI::Option* force = nullptr;
    CLI::Option* noClobber = nullptr;
    CLI::Option* format = nullptr;
    CLI::Option* channels = nullptr;
    CLI::Option* time = nullptr;
    CLI::Option* describe = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* verbose = nullptr;
    CLI::Option* info = nullptr;
    CLI::Option* measure = nullptr;
    CLI::Option* json = nullptr;
    CLI::Option* plain = nullptr;
    CLI::Option* filesFrom = nullptr;
    CLI::Option* nul = nullptr;
    CLI::Option* follow = nullptr;
    CLI::Option* report = nullptr;
    std::string jobsText;  // -j's value, checked by ParseJobs
    bool listFormats = false;
    std::string timeFormats;  // the ids of the formats with a time column
    RowOptions rows;          // --from, --to, --every, --rows as given
};

// The help lists each group in the order its first option is declared, and
// CLI11 checks exclusions in declaration order, so the order below is part
// of what the user sees.
constexpr const char* kOutputGroup = "Output";
constexpr const char* kContentsGroup = "Contents";
constexpr const char* kRunningGroup = "Running";
constexpr const char* kInformationGroup = "Information";
constexpr const char* kBatchGroup = "Batches";

// Where the outputs go, whether existing ones are replaced, in which format.
void DeclareWhere(CLI::App& app, Options& o, Declared& d) {
    d.output = app.add_option("-o,--output", o.output,
                              "output of the one input file (- for standard output)")
                   ->option_text("PATH")
                   ->group(kOutputGroup);
    d.dir =
        app.add_option("-d,--dir", o.outputDir, "folder for every output file (made when missing)")
            ->option_text("DIR")
            ->group(kOutputGroup);
    d.force =
        app.add_flag("-f,--force", o.force, "replace output files that exist")->group(kOutputGroup);
    d.noClobber =
        app.add_flag("-n,--no-clobber", o.noClobber,
                     "skip inputs whose output file exists (counted in one line off a terminal)")
            ->group(kOutputGroup);
    std::vector<std::string> ids;
    std::string idList;
    for (const OutputFormat& f : OutputFormats()) {
        ids.emplace_back(f.id);
        idList += (idList.empty() ? "" : ", ") + std::string(f.id);
    }
    o.format = DefaultOutputFormat().id;
    d.format = app.add_option("-F,--format", o.format,
                              "output format: " + idList + " (default " + o.format + ")")
                   ->option_text("ID")
                   ->check(CLI::IsMember(ids))
                   ->group(kOutputGroup);
}

// What each output holds.
void DeclareWhat(CLI::App& app, Options& o, Declared& d) {
    d.channels = app.add_option("-C,--channels", o.channels,
                                "channels to write, in order: names (CH1,CH3) or numbers")
                     ->option_text("LIST")
                     ->group(kContentsGroup);
    for (const OutputFormat& f : OutputFormats())
        if (f.timeColumn) d.timeFormats += std::string(d.timeFormats.empty() ? "" : ", ") + f.id;
    d.time = app.add_flag("--time", o.time,
                          "a Time column, seconds from the first sample (" + d.timeFormats + ")")
                 ->group(kContentsGroup);
}

// --plain: a CSV for tools that expect a plain table.
void DeclarePlain(CLI::App& app, Options& o, Declared& d) {
    d.plain = app.add_flag("--plain", o.plain,
                           "CSV without the settings block: the heading row and the data rows")
                  ->group(kContentsGroup);
}

// What is written beside each output, and when an output counts as written.
void DeclareAlongside(CLI::App& app, Options& o, Declared& d) {
    d.describe = app.add_flag("--describe", o.describe,
                              std::string("also write each capture's description as NAME") +
                                  DescriptionFormat().extension)
                     ->group(kOutputGroup);
    app.add_flag("--sync", o.sync, "each output on the disk before it counts as written")
        ->group(kOutputGroup);
}

// How the batch runs and what it tells while it runs.
void DeclareHow(CLI::App& app, Options& o, Declared& d) {
    d.jobs = app.add_option("-j,--jobs", d.jobsText,
                            "files converted at once, 1 to 256 (default: cores)")
                 ->option_text("N")
                 ->group(kRunningGroup);
    d.quiet = app.add_flag("-q,--quiet", o.quiet, "nothing but errors")->group(kRunningGroup);
    d.verbose = app.add_flag("-v,--verbose", o.verbose,
                             "finished and skipped files and the summary even off a terminal")
                    ->group(kRunningGroup);
}

// Where a batch's inputs come from, and its report.
void DeclareBatch(CLI::App& app, Options& o, Declared& d) {
    d.filesFrom = app.add_option("--files-from", o.filesFrom,
                                 "also convert the files named in LIST, one a line (- for "
                                 "standard input)")
                      ->option_text("LIST")
                      ->group(kBatchGroup);
    d.nul = app.add_flag("-0,--null", o.nulSeparated,
                         "--files-from names end in a NUL byte (find -print0)")
                ->group(kBatchGroup);
    d.follow =
        app.add_flag("--follow", o.follow, "enter links to folders when walking folder inputs")
            ->group(kBatchGroup);
    d.report = app.add_option("--report", o.report,
                              "a JSON line per file, as it ends (- for standard output)")
                   ->option_text("FILE")
                   ->group(kBatchGroup);
}

// What to show instead of converting.
void DeclareShow(CLI::App& app, Options& o, Declared& d) {
    d.info = app.add_flag("--info", o.info, "print each file's settings; convert nothing")
                 ->group(kInformationGroup);
    d.measure = app.add_flag("--measure", o.measure,
                             "print each channel's samples, min, max, vpp, mean, rms, frequency "
                             "and period (-C, --from, --to apply); convert nothing")
                    ->group(kInformationGroup);
    d.json =
        app.add_flag("--json", o.json,
                     std::string("with --info: one ") + FormatDisplayName(DescriptionFormat()) +
                         " object per file, on one line; with --measure: one object of "
                         "the measurements per file")
            ->group(kInformationGroup);
    app.add_flag("--list-formats", d.listFormats, "list the output formats")
        ->group(kInformationGroup);
    app.set_help_flag("-h,--help", "this help")->group(kInformationGroup);
    app.set_version_flag("--version", std::string("wfm2csv ") + kVersion, "the version")
        ->group(kInformationGroup);
}

// Options that cannot be used together; CLI11 names the pair in its error.
void DeclareExclusions(const Declared& d) {
    const std::pair<CLI::Option*, CLI::Option*> pairs[] = {
        {d.output, d.dir},
        {d.force, d.noClobber},
        {d.quiet, d.verbose},
    };
    for (const auto& [option, other] : pairs) option->excludes(other);
    // --info converts nothing, so nothing about writing goes with it.
    for (CLI::Option* writing : {d.output, d.dir, d.force, d.noClobber, d.jobs, d.format,
                                 d.describe, d.channels, d.time, d.plain, d.report})
        d.info->excludes(writing);
    for (CLI::Option* rows : d.rows.declared) d.info->excludes(rows);
    // --measure writes nothing either; it measures the chosen channels over
    // the window, every row of it.
    for (CLI::Option* writing :
         {d.info, d.output, d.dir, d.force, d.noClobber, d.jobs, d.format, d.describe, d.time,
          d.plain, d.report, d.rows.declared[2], d.rows.declared[3]})
        d.measure->excludes(writing);
    d.nul->needs(d.filesFrom);
}

struct Conflict {
    bool found;
    std::string message;
};

// The conflicts CLI11 cannot see, in the order they are reported: the first
// found is the usage error.
std::vector<Conflict> Conflicts(const Options& o, const Declared& d) {
    const bool toStandardOutput = o.output == kStandardOutput;
    return {
        // An empty path would otherwise pass for no option at all.
        {d.output->count() > 0 && o.output.empty(),
         "-o needs a path (- for standard output); \"\" is none"},
        {d.dir->count() > 0 && o.outputDir.empty(), "-d needs a folder; \"\" is none"},
        {toStandardOutput && (o.inputs.size() != 1 || !o.filesFrom.empty()),
         "-o - writes exactly one input file to standard output"},
        {!o.output.empty() && !toStandardOutput && (o.inputs.size() != 1 || !o.filesFrom.empty()),
         "-o names the output of exactly one input file; use -d for several"},
        {o.json && !o.info && !o.measure, "--json requires --info or --measure"},
        {d.channels->count() > 0 && o.channels.empty(),
         "-C needs a list of channels, such as CH1,CH3"},
        {d.report->count() > 0 && o.report.empty(),
         "--report needs a file (- for standard output)"},
        {std::count(o.filesFrom.begin(), o.filesFrom.end(), std::string(kStandardInput)) > 1,
         "--files-from - reads standard input once"},
    };
}

}  // namespace

// The request the options make: what to convert, and how.
plan::Request RequestOf(const Options& o, std::vector<plan::InputFile>&& inputs) {
    using plan::Destination;
    plan::Request r;
    r.inputs = std::move(inputs);
    r.lists = o.filesFrom;
    r.format = o.format;
    r.channels = o.channels;
    r.time = o.time;
    r.settingsBlock = !o.plain;
    r.rows = o.rows;
    r.where = o.output == kStandardOutput ? Destination::kStream
              : !o.output.empty()         ? Destination::kPath
              : !o.outputDir.empty()      ? Destination::kFolder
                                          : Destination::kBeside;
    r.output = !o.output.empty() ? o.output : o.outputDir;
    r.describe = o.describe;
    r.report = o.report;
    r.replace = o.force;
    r.skipExisting = o.noClobber;
    return r;
}

std::string UsageText(const std::string& text) {
    return "wfm2csv: " + Visible(text) + "\nRun 'wfm2csv --help' for the options and examples.\n";
}

ParseOutcome ParseOptions(const std::vector<std::string>& args, unsigned defaultJobs) {
    Options o;
    o.jobs = defaultJobs;
    Declared d;

    CLI::App app{
        "Converts oscilloscope waveform files (.wfm, .bin) into CSV files, or another "
        "format (-F).",
        "wfm2csv"};
    app.formatter(std::make_shared<HelpFormatter>());
    // Options are -x and --xx on every system: "/data/run1.wfm" is a path,
    // which CLI11 would otherwise take for an option "/data" on Windows.
    app.allow_windows_style_options(false);
    app.footer(Footer());
    app.add_option("FILE", o.inputs, "waveform files, or folders of them, to convert");
    DeclareWhere(app, o, d);
    DeclareWhat(app, o, d);
    DeclarePlain(app, o, d);
    DeclareRows(app, d.rows, kContentsGroup);
    DeclareAlongside(app, o, d);
    DeclareHow(app, o, d);
    DeclareBatch(app, o, d);
    DeclareShow(app, o, d);
    DeclareExclusions(d);

    ParseOutcome outcome;
    auto usageError = [&outcome](const std::string& text) {
        outcome.err = UsageText(text);
        outcome.exitCode = kExitUsage;
        return outcome;
    };
    // -j's value is checked first: in "-j demo.wfm" the file is taken for the
    // number, and the bad number is the error to name.
    auto jobsError = [&]() -> std::optional<std::string> {
        if (d.jobs->count() == 0) return std::nullopt;
        const auto n = ParseJobs(d.jobsText);
        if (n) {
            o.jobs = *n;
            return std::nullopt;
        }
        return "-j takes the number of files converted at once, 1 to " + std::to_string(kMaxJobs) +
               "; \"" + d.jobsText + "\" is not one";
    };

    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.out = std::string("wfm2csv ") + kVersion + "\n" + kLicence + "\n";
        return outcome;
    } catch (const CLI::RequiredError&) {
        // The options have their values by now; only FILE is required, and
        // --list-formats needs none.
        if (d.listFormats) {
            outcome.out = FormatList();
            return outcome;
        }
        if (auto e = jobsError()) return usageError(*e);
        return usageError("no waveform file given (usage: wfm2csv [OPTIONS] FILE...)");
    } catch (const CLI::ParseError& e) {
        return usageError(ReadableParseError(e));
    }
    if (d.listFormats) {
        outcome.out = FormatList();
        return outcome;
    }
    if (auto e = jobsError()) return usageError(*e);
    if (o.inputs.empty() && o.filesFrom.empty())
        return usageError("no waveform file given (usage: wfm2csv [OPTIONS] FILE...)");
    // Not given: the output's name chooses it when it can (see plan::FormatOf).
    if (d.format->count() == 0) o.format.clear();
    for (const Conflict& c : Conflicts(o, d))
        if (c.found) return usageError(c.message);
    RowParse rows = ParseRows(d.rows);
    if (!rows.error.empty()) return usageError(rows.error);
    o.rows = rows.choice;
    outcome.options = std::move(o);
    return outcome;
}

}  // namespace cli
