#include "cli/options.h"

#include <CLI/CLI.hpp>

#include "cli/version.h"

namespace cli {

namespace {

constexpr const char* kFooter = R"(Examples:
  wfm2csv run1.wfm                  writes run1.csv beside it
  wfm2csv -d csv captures/*.wfm     writes every CSV file into csv/
  wfm2csv -o out.csv run1.bin       names the output of one file
  wfm2csv --info run1.wfm           shows the settings, converts nothing

Existing files are never replaced without -f. Errors name the file, the
reason and the status code. Exit status: 0 every file converted, 1 some
file failed, 2 usage error, 130 interrupted (nothing unfinished is kept).)";

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args, unsigned defaultJobs) {
    Options o;
    o.jobs = defaultJobs;

    CLI::App app{"Converts oscilloscope waveform files (.wfm, .bin) into CSV files.", "wfm2csv"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("wfm2csv ") + kVersion);
    app.add_option("FILE", o.inputs, "waveform files to convert")->required();
    auto* output = app.add_option("-o,--output", o.output, "CSV path for the one input file");
    auto* dir =
        app.add_option("-d,--dir", o.outputDir, "folder for the CSV files (created when missing)");
    auto* force = app.add_flag("-f,--force", o.force, "replace existing CSV files");
    auto* jobs = app.add_option("-j,--jobs", o.jobs, "files converted at once (default: cores)")
                     ->check(CLI::Range(1u, 256u));
    app.add_flag("-q,--quiet", o.quiet, "no progress bar; only errors");
    auto* info = app.add_flag("--info", o.info, "print each file's header and channel settings");
    output->excludes(dir);
    info->excludes(output)->excludes(dir)->excludes(force)->excludes(jobs);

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
    if (!o.output.empty() && o.inputs.size() != 1) {
        outcome.err =
            "wfm2csv: -o names the output of exactly one input file; use -d for several\n";
        outcome.exitCode = kExitUsage;
        return outcome;
    }
    outcome.options = std::move(o);
    return outcome;
}

}  // namespace cli
