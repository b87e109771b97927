#include "cli/options.h"

#include <CLI/CLI.hpp>

#include "cli/version.h"
#include "conv/out/registry.h"

namespace cli {

namespace {

constexpr const char* kFooter = R"(Examples:
  wfm2csv run1.wfm                  writes run1.csv beside it
  wfm2csv -d csv captures/*.wfm     writes every CSV file into csv/
  wfm2csv -o out.csv run1.bin       names the output of one file
  wfm2csv -F npy run1.wfm           writes run1.npy (see --list-formats)
  wfm2csv -C CH1,CH3 --time r.wfm   two channels and a Time column
  wfm2csv -F svg run1.wfm           a picture of the capture: run1.svg
  wfm2csv -o - run1.wfm | head      the output to standard output
  wfm2csv --info run1.wfm           shows the settings, converts nothing

Existing files are never replaced without -f. Errors name the file, the
reason and the status code. Exit status: 0 every file converted, 1 some
file failed, 2 usage error, 130 interrupted (nothing unfinished is kept).)";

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

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args, unsigned defaultJobs) {
    Options o;
    o.jobs = defaultJobs;

    CLI::App app{
        "Converts oscilloscope waveform files (.wfm, .bin) into CSV files, or another "
        "format (-F).",
        "wfm2csv"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("wfm2csv ") + kVersion);
    app.add_option("FILE", o.inputs, "waveform files to convert");
    auto* output = app.add_option("-o,--output", o.output,
                                  "output path for the one input file; - for standard output");
    auto* dir = app.add_option("-d,--dir", o.outputDir,
                               "folder for the output files (created when missing)");
    auto* force = app.add_flag("-f,--force", o.force, "replace existing output files");
    std::vector<std::string> ids;
    for (const OutputFormat& f : OutputFormats()) ids.emplace_back(f.id);
    o.format = DefaultOutputFormat().id;
    auto* format = app.add_option("-F,--format", o.format,
                                  "output format (default " + o.format + "; see --list-formats)")
                       ->check(CLI::IsMember(ids));
    auto* channels = app.add_option(
        "-C,--channels", o.channels,
        "channels to write, in this order: names (CH1,CH3) or positions in the file (1,3)");
    std::string timeFormats;
    for (const OutputFormat& f : OutputFormats())
        if (f.timeColumn) timeFormats += std::string(timeFormats.empty() ? "" : ", ") + f.id;
    auto* time = app.add_flag(
        "--time", o.time, "a Time column of seconds from the first sample (" + timeFormats + ")");
    bool listFormats = false;
    app.add_flag("--list-formats", listFormats, "list the output formats and exit");
    const OutputFormat& description = DescriptionFormat();
    auto* describe = app.add_flag(
        "--describe", o.describe,
        std::string("also write each capture's description beside its output, as NAME") +
            description.extension);
    auto* jobs = app.add_option("-j,--jobs", o.jobs, "files converted at once (default: cores)")
                     ->check(CLI::Range(1u, 256u));
    app.add_flag("-q,--quiet", o.quiet, "no progress bar; only errors");
    auto* info = app.add_flag("--info", o.info, "print each file's header and channel settings");
    auto* json = app.add_flag("--json", o.json,
                              std::string("with --info: one ") + FormatDisplayName(description) +
                                  " object per file, on one line");
    output->excludes(dir);
    info->excludes(output)->excludes(dir)->excludes(force)->excludes(jobs)->excludes(format);
    info->excludes(describe)->excludes(channels)->excludes(time);
    json->needs(info);

    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    ParseOutcome outcome;
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion&) {
        outcome.out = std::string("wfm2csv ") + kVersion + "\n";
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.err =
            std::string("wfm2csv: ") + e.what() + "\nRun with --help for more information.\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    }
    if (listFormats) {
        outcome.out = FormatList();
        return outcome;
    }
    if (o.inputs.empty()) {
        outcome.err = "wfm2csv: FILE is required\nRun with --help for more information.\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    }
    if (!o.output.empty() && o.inputs.size() != 1) {
        outcome.err = o.output == kStandardOutput
                          ? "wfm2csv: -o - writes exactly one input file to standard output\n"
                          : "wfm2csv: -o names the output of exactly one input file; use -d "
                            "for several\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    }
    const auto usage = [&outcome](const std::string& text) {
        outcome.err = "wfm2csv: " + text + "\nRun with --help for more information.\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    };
    const OutputFormat* chosen = FindOutputFormat(o.format);
    if (o.time && chosen && !chosen->timeColumn)
        return usage("--time: the " + std::string(chosen->id) +
                     " format has no time column; these have one: " + timeFormats);
    if (o.output == kStandardOutput && o.describe)
        return usage("--describe writes a file beside the output; -o - has none");
    if (channels->count() > 0 && o.channels.empty())
        return usage("-C needs a list of channels, such as CH1,CH3");
    outcome.options = std::move(o);
    return outcome;
}

}  // namespace cli
