#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <memory>

#include "cli/error_line.h"
#include "cli/help_format.h"
#include "cli/version.h"
#include "cli/visible_text.h"
#include "conv/formats/registry.h"
#include "conv/job/conv_status.h"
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
  wfm2csv -F npy run1.wfm             -> run1.npy (see --list-formats)
  wfm2csv -F svg run1.wfm             -> run1.svg, a picture of the capture
  wfm2csv -o - run1.wfm | head        the output to standard output
  wfm2csv --info run1.wfm             the settings only, nothing converted
)";

constexpr const char* kClosing =
    "Each CSV file starts with 21 lines of metadata (the capture's settings; line\n"
    "21 heads the data rows). The README's section \"The CSV file\" describes them\n"
    "line by line.\n";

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

std::string UsageError(const std::string& text) {
    return "wfm2csv: " + Visible(text) + "\nRun 'wfm2csv --help' for the options and examples.\n";
}

// -j's value: a whole number from 1 to kMaxJobs.
std::optional<unsigned> ParseJobs(const std::string& text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxJobs)
        return std::nullopt;
    return value;
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args, unsigned defaultJobs) {
    Options o;
    o.jobs = defaultJobs;
    std::string jobs;

    CLI::App app{
        "Converts oscilloscope waveform files (.wfm, .bin) into CSV files, or another "
        "format (-F).",
        "wfm2csv"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(Footer());
    app.add_option("FILE", o.inputs, "waveform files to convert")->required();

    const char* output = "Output";
    auto* out = app.add_option("-o,--output", o.output,
                               "output of the one input file (- for standard output)")
                    ->option_text("PATH")
                    ->group(output);
    auto* dir =
        app.add_option("-d,--dir", o.outputDir, "folder for every output file (made when missing)")
            ->option_text("DIR")
            ->group(output);
    auto* force =
        app.add_flag("-f,--force", o.force, "replace output files that exist")->group(output);
    auto* noClobber =
        app.add_flag("-n,--no-clobber", o.noClobber, "skip inputs whose output file exists")
            ->group(output);
    std::vector<std::string> ids;
    std::string idList;
    for (const OutputFormat& f : OutputFormats()) {
        ids.emplace_back(f.id);
        idList += (idList.empty() ? "" : ", ") + std::string(f.id);
    }
    o.format = DefaultOutputFormat().id;
    auto* format = app.add_option("-F,--format", o.format,
                                  "output format: " + idList + " (default " + o.format + ")")
                       ->option_text("ID")
                       ->check(CLI::IsMember(ids))
                       ->group(output);

    const char* contents = "Contents";
    auto* channels = app.add_option("-C,--channels", o.channels,
                                    "channels to write, in order: names (CH1,CH3) or numbers")
                         ->option_text("LIST")
                         ->group(contents);
    std::string timeFormats;
    for (const OutputFormat& f : OutputFormats())
        if (f.timeColumn) timeFormats += std::string(timeFormats.empty() ? "" : ", ") + f.id;
    auto* time = app.add_flag("--time", o.time,
                              "a Time column, seconds from the first sample (" + timeFormats + ")")
                     ->group(contents);
    const OutputFormat& description = DescriptionFormat();
    auto* describe = app.add_flag("--describe", o.describe,
                                  std::string("also write each capture's description as NAME") +
                                      description.extension)
                         ->group(output);
    app.add_flag("--sync", o.sync, "each output on the disk before it counts as written")
        ->group(output);

    const char* running = "Running";
    auto* jobsOption =
        app.add_option("-j,--jobs", jobs, "files converted at once, 1 to 256 (default: cores)")
            ->option_text("N")
            ->group(running);
    auto* quiet = app.add_flag("-q,--quiet", o.quiet, "nothing but errors")->group(running);
    auto* verbose = app.add_flag("-v,--verbose", o.verbose,
                                 "finished files and the summary even off a terminal")
                        ->group(running);

    const char* information = "Information";
    auto* info = app.add_flag("--info", o.info, "print each file's settings; convert nothing")
                     ->group(information);
    auto* json = app.add_flag("--json", o.json,
                              std::string("with --info: one ") + FormatDisplayName(description) +
                                  " object per file, on one line")
                     ->group(information);
    bool listFormats = false;
    app.add_flag("--list-formats", listFormats, "list the output formats")->group(information);
    app.set_help_flag("-h,--help", "this help")->group(information);
    app.set_version_flag("--version", std::string("wfm2csv ") + kVersion, "the version")
        ->group(information);

    out->excludes(dir);
    force->excludes(noClobber);
    quiet->excludes(verbose);
    info->excludes(out)->excludes(dir)->excludes(force)->excludes(noClobber)->excludes(jobsOption);
    info->excludes(format)->excludes(describe)->excludes(channels)->excludes(time);
    json->needs(info);

    ParseOutcome outcome;
    auto usageError = [&outcome](const std::string& text) {
        outcome.err = UsageError(text);
        outcome.exitCode = kExitUsage;
        return outcome;
    };
    // -j's value is checked first: in "-j demo.wfm" the file is taken for the
    // number, and the bad number is the error to name.
    auto jobsError = [&]() -> std::optional<std::string> {
        if (jobsOption->count() == 0) return std::nullopt;
        const auto n = ParseJobs(jobs);
        if (n) {
            o.jobs = *n;
            return std::nullopt;
        }
        return "-j takes the number of files converted at once, 1 to " + std::to_string(kMaxJobs) +
               "; \"" + jobs + "\" is not one";
    };

    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.out = std::string("wfm2csv ") + kVersion + "\n";
        return outcome;
    } catch (const CLI::RequiredError&) {
        // The options have their values by now; only FILE is required, and
        // --list-formats needs none.
        if (listFormats) {
            outcome.out = FormatList();
            return outcome;
        }
        if (auto e = jobsError()) return usageError(*e);
        return usageError("no waveform file given (usage: wfm2csv [OPTIONS] FILE...)");
    } catch (const CLI::ParseError& e) {
        return usageError(ReadableParseError(e));
    }
    if (listFormats) {
        outcome.out = FormatList();
        return outcome;
    }
    if (auto e = jobsError()) return usageError(*e);
    // An empty path would otherwise pass for no option at all.
    if (out->count() > 0 && o.output.empty())
        return usageError("-o needs a path (- for standard output); \"\" is none");
    if (dir->count() > 0 && o.outputDir.empty())
        return usageError("-d needs a folder; \"\" is none");
    if (!o.output.empty() && o.inputs.size() != 1)
        return usageError(
            o.output == kStandardOutput
                ? "-o - writes exactly one input file to standard output"
                : "-o names the output of exactly one input file; use -d for several");
    const OutputFormat* chosen = FindOutputFormat(o.format);
    if (o.time && chosen && !chosen->timeColumn)
        return usageError("--time: the " + std::string(chosen->id) +
                          " format has no time column; these have one: " + timeFormats);
    if (o.output == kStandardOutput && o.describe)
        return usageError("--describe writes a file beside the output; -o - has none");
    if (o.output == kStandardOutput && o.noClobber)
        return usageError("-n skips outputs that exist; standard output is no file to skip");
    if (channels->count() > 0 && o.channels.empty())
        return usageError("-C needs a list of channels, such as CH1,CH3");
    outcome.options = std::move(o);
    return outcome;
}

}  // namespace cli
