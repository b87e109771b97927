#include "cli/app.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "cli/batch.h"
#include "cli/batch_report.h"
#include "cli/info.h"
#include "cli/input_walk.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/progress_view.h"
#include "cli/row_options.h"
#include "cli/visible_text.h"
#include "cli/wildcard_args.h"
#include "conv/job/output_file.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/open_waveform.h"
#include "platform/console.h"
#include "platform/folder_walk.h"
#include "platform/process.h"

namespace cli {

namespace {

using platform::Stream;
using platform::Write;

// Text for a standard output that the process started without would reach
// nobody: that is an error, not a success.
bool NoStandardOutput() {
    if (!platform::StandardStreamWasClosed(Stream::Out)) return false;
    Write(Stream::Err, "wfm2csv: there is no standard output to write to\n");
    return true;
}

// The records -C names in `input`, or a usage error. A file whose records
// cannot be read is left to its job, which reports why.
bool ChooseChannelsOf(const Options& o, const std::string& input,
                      std::vector<std::size_t>& records) {
    if (o.channels.empty()) return true;
    const OpenedWaveform w = OpenWaveform(ToPath(input));
    if (!w.HasRecords()) return true;
    ChannelChoice choice = ChooseChannels(o.channels, w.channels);
    if (!choice.error.empty()) {
        Write(Stream::Err,
              Visible("wfm2csv: -C " + o.channels + ": " + input + ": " + choice.error) +
                  "\nRun with --help for more information.\n");
        return false;
    }
    records = std::move(choice.records);
    return true;
}

// The output of a file found below a folder argument, with -d: the same
// place below -d; `folderLength` is that of the folder that holds it (0 for
// -d's own).
std::string MirroredOutput(const std::string& dir, const InputFile& input,
                           const std::string& extension, std::size_t& folderLength) {
    const std::string relative = OutputPathFor(input.relative, extension);
    const std::string output = OutputPathIn(dir, "", "") + relative;
    const std::size_t sep = relative.find_last_of(platform::kPathSeparator);
    folderLength = sep == std::string::npos ? 0 : output.size() - relative.size() + sep;
    return output;
}

// The inputs' names are moved into the plan, so that a batch of many files
// holds each name once.
std::vector<Conversion> PlanConversions(const Options& o, std::vector<InputFile>&& inputs) {
    const OutputFormat* format = FindOutputFormat(o.format);
    if (!format) format = &DefaultOutputFormat();
    const std::string extension = format->extension;
    const OutputFormat& description = DescriptionFormat();
    const bool described = o.describe && format != &description;
    std::vector<Conversion> plan;
    plan.reserve(inputs.size() * (described ? 2 : 1));
    for (InputFile& file : inputs) {
        std::size_t folder = 0;
        std::string output = !o.output.empty() ? o.output
                             : !o.outputDir.empty() && !file.relative.empty()
                                 ? MirroredOutput(o.outputDir, file, extension, folder)
                             : !o.outputDir.empty()
                                 ? OutputPathIn(o.outputDir, file.path, extension)
                                 : OutputPathFor(file.path, extension);
        file.relative = {};
        if (!described) {
            plan.push_back({std::move(file.path),
                            std::move(output),
                            format,
                            {},
                            false,
                            false,
                            false,
                            false,
                            o.rows,
                            folder});
            continue;
        }
        // The description beside the output, unless the output is one.
        std::string describedAt = OutputPathFor(output, description.extension);
        plan.push_back(
            {file.path, std::move(output), format, {}, false, true, false, false, o.rows, folder});
        plan.push_back({std::move(file.path),
                        std::move(describedAt),
                        &description,
                        {},
                        false,
                        false,
                        true,
                        false,
                        o.rows,
                        folder});
    }
    inputs = {};
    return plan;
}

// A description goes beside its output, as a file of its own: never onto the
// output itself (-o x.json), into a folder (-o out/) or onto a device or a
// pipe, which have no "beside". Checked before anything is written.
bool CheckDescriptions(const std::vector<Conversion>& plan) {
    for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
        if (!plan[i].described) continue;
        const std::string& output = plan[i].output;
        const std::string& description = plan[i + 1].output;
        std::string problem;
        const std::optional<OutputKey> outputKey = OutputKeyOf(ToPath(output));
        const std::optional<OutputKey> descriptionKey = OutputKeyOf(ToPath(description));
        if (ComparablePath(output) == ComparablePath(description) ||
            (outputKey && outputKey == descriptionKey))
            problem = "its description " + description + " would be the output itself";
        else if (EndsWithSeparator(output) || IsDirectory(output))
            problem = "it is a folder, and its description would be a file in it";
        else if (IsStream(output))
            problem = "it is a device or a pipe, which has no description beside it";
        else if (IsDirectory(description) || IsStream(description))
            problem = "its description's path " + description + " is a folder, a device or a pipe";
        if (problem.empty()) continue;
        Write(Stream::Err, Visible("wfm2csv: --describe: the output " + output + ": " + problem) +
                               "\nRun 'wfm2csv --help' for the options and examples.\n");
        return false;
    }
    return true;
}

// The channels, the time column and the rows for each conversion; false
// after a usage error (a window outside an input's capture is one). The description beside an
// output describes the channels it holds.
bool ChooseColumns(const Options& o, std::vector<Conversion>& plan) {
    for (Conversion& c : plan) {
        if (!ChooseChannelsOf(o, c.input, c.records)) return false;
        c.time = o.time;
        c.plain = o.plain;
        if (c.isDescription) continue;  // its output's input was checked
        if (const auto outside = RowsOutside(o.rows, c.input)) {
            Write(Stream::Err, Visible("wfm2csv: " + *outside) +
                                   "\nRun 'wfm2csv --help' for the options and examples.\n");
            return false;
        }
    }
    return true;
}

void WriteLine(const std::string& text) {
    Write(Stream::Err, Visible(text) + "\n");
}

// The names of the arguments, their wildcards expanded on Windows, and then
// of each file list; false (with a line why) when a list cannot be read.
// `matched` is false when a pattern named no file or a list's line was
// refused (each told): the rest is converted, and the run fails at its end.
bool GatherNames(const Options& o, std::vector<std::string>& names, bool& matched) {
    names = o.inputs;
    matched = ExpandWildcardArgs(names, WriteLine);
    for (const std::string& source : o.filesFrom) {
        FileList list = ReadFileList(source, o.nulSeparated);
        const std::string listName = source == kStandardInput ? "standard input" : source;
        if (!list.error.empty()) {
            WriteLine("wfm2csv: " + listName + ": cannot read the list of files: " + list.error);
            return false;
        }
        for (const std::string& refusal : list.refused) {
            WriteLine("wfm2csv: " + listName + ": " + refusal);
            matched = false;
        }
        names.insert(names.end(), std::make_move_iterator(list.names.begin()),
                     std::make_move_iterator(list.names.end()));
    }
    return true;
}

// -o names one output: the inputs, folders walked, must be one file.
bool CheckOneOutput(const Options& o, std::size_t files) {
    if (o.output.empty() || files == 1) return true;
    Write(Stream::Err,
          UsageText(o.output == kStandardOutput
                        ? "-o - writes exactly one input file to standard output"
                        : "-o names the output of exactly one input file; use -d for several"));
    return false;
}

int Convert(const Options& o) {
    std::vector<std::string> names;
    bool matched = true;
    if (!GatherNames(o, names, matched)) return 1;
    // Nothing left to convert: the lines above said why.
    if (names.empty() && !matched) return 1;
    const bool terminal = platform::IsTerminal(Stream::Err);
    const Chatter chatter = o.quiet                 ? Chatter::ErrorsOnly
                            : terminal || o.verbose ? Chatter::Full
                                                    : Chatter::Notes;
    ProgressView view(!o.quiet && terminal, 0, chatter);
    InputWalk walk;
    walk.follow = o.follow;
    walk.failed = [&view](const std::string& line) { view.Line(line); };
    walk.note = [&view, &o](const std::string& line) {
        if (!o.quiet) view.Line(line);
    };
    walk.counting = [&view](std::size_t found) { view.Counting(found); };
    std::vector<InputFile> inputs;
    const bool walked = ExpandInputs(std::move(names), walk, inputs);
    if (!CheckOneOutput(o, inputs.size())) return kExitUsage;
    std::vector<Conversion> plan = PlanConversions(o, std::move(inputs));
    view.SetFiles(plan.size());
    if (!CheckDescriptions(plan) || !ChooseColumns(o, plan)) return kExitUsage;
    if (!o.outputDir.empty()) {
        const std::string why = MakeDirectories(o.outputDir);
        if (!why.empty()) {
            Write(Stream::Err,
                  Visible("wfm2csv: " + o.outputDir + ": cannot create the output folder: " + why) +
                      "\n");
            return 1;
        }
    }
    BatchReport report;
    if (!o.report.empty()) {
        std::string why;
        report = BatchReport::Open(o.report, why);
        if (!report.IsOpen()) {
            WriteLine("wfm2csv: " + o.report + ": cannot create the report: " + why);
            return 1;
        }
    }
    platform::InstallStopHandlers(kExitInterrupted);
    // Jobs that fill every processor gain nothing from writing on threads
    // of their own: those only take turns with the other jobs.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool overlapped = std::min<std::size_t>(o.jobs, plan.size()) < cores;
    BatchSettings settings{o.jobs, o.force, o.noClobber, overlapped, o.sync};
    if (report.IsOpen()) settings.report = &report;
    int status = RunBatch(plan, settings, view);
    // A folder that could not be read, or a pattern that matched nothing, is
    // a failure of the batch, once it is done.
    if (status == 0 && (!walked || !matched)) status = 1;
    view.Summary(status == kExitInterrupted);
    return status;
}

}  // namespace

int RunWfm2Csv(const std::vector<std::string>& args) {
    try {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        ParseOutcome parsed = ParseOptions(args, cores);
        if (!parsed.out.empty() && NoStandardOutput()) return 1;
        Write(Stream::Out, parsed.out);
        Write(Stream::Err, parsed.err);
        if (!parsed.options) return parsed.exitCode;
        const Options& o = *parsed.options;
        if (o.info && NoStandardOutput()) return 1;
        if (!o.info) return Convert(o);
        std::vector<std::string> names;
        bool matched = true;
        if (!GatherNames(o, names, matched)) return 1;
        if (names.empty() && !matched) return 1;
        InputWalk walk;
        walk.follow = o.follow;
        walk.failed = WriteLine;
        walk.note = WriteLine;
        std::vector<InputFile> inputs;
        const bool walked = ExpandInputs(std::move(names), walk, inputs);
        names.clear();
        for (InputFile& file : inputs) names.push_back(std::move(file.path));
        const int status = PrintInfo(names, o.json);
        return status == 0 && (!walked || !matched) ? 1 : status;
    } catch (const std::exception& e) {
        Write(Stream::Err, Visible(std::string("wfm2csv: internal error: ") + e.what()) + "\n");
        return 1;
    }
}

}  // namespace cli
