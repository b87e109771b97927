#include "cli/app.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "cli/batch.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/progress_view.h"
#include "cli/row_options.h"
#include "cli/visible_text.h"
#include "conv/job/output_file.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/open_waveform.h"
#include "platform/console.h"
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

std::vector<Conversion> PlanConversions(const Options& o) {
    const OutputFormat* format = FindOutputFormat(o.format);
    if (!format) format = &DefaultOutputFormat();
    const std::string extension = format->extension;
    const OutputFormat& description = DescriptionFormat();
    std::vector<Conversion> plan;
    for (const auto& input : o.inputs) {
        std::string output = !o.output.empty()      ? o.output
                             : !o.outputDir.empty() ? OutputPathIn(o.outputDir, input, extension)
                                                    : OutputPathFor(input, extension);
        const bool described = o.describe && format != &description;
        std::string describedAt = OutputPathFor(output, description.extension);
        plan.push_back(
            {input, std::move(output), format, {}, false, described, false, false, o.rows});
        // The description beside the output, unless the output is one.
        if (described)
            plan.push_back({input,
                            std::move(describedAt),
                            &description,
                            {},
                            false,
                            false,
                            true,
                            false,
                            o.rows});
    }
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

int Convert(const Options& o) {
    std::vector<Conversion> plan = PlanConversions(o);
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
    platform::InstallStopHandlers(kExitInterrupted);
    const bool terminal = platform::IsTerminal(Stream::Err);
    const Chatter chatter = o.quiet                 ? Chatter::ErrorsOnly
                            : terminal || o.verbose ? Chatter::Full
                                                    : Chatter::Notes;
    ProgressView view(!o.quiet && terminal, plan.size(), chatter);
    // Jobs that fill every processor gain nothing from writing on threads
    // of their own: those only take turns with the other jobs.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool overlapped = std::min<std::size_t>(o.jobs, plan.size()) < cores;
    const int status =
        RunBatch(plan, BatchSettings{o.jobs, o.force, o.noClobber, overlapped, o.sync}, view);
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
        return o.info ? PrintInfo(o.inputs, o.json) : Convert(o);
    } catch (const std::exception& e) {
        Write(Stream::Err, Visible(std::string("wfm2csv: internal error: ") + e.what()) + "\n");
        return 1;
    }
}

}  // namespace cli
