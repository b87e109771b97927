#include "cli/app.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "cli/batch.h"
#include "cli/batch_report.h"
#include "cli/info.h"
#include "cli/measure.h"
#include "cli/options.h"
#include "cli/progress_view.h"
#include "cli/visible_text.h"
#include "cli/wildcard_args.h"
#include "conv/plan/input_walk.h"
#include "conv/plan/paths.h"
#include "conv/plan/plan.h"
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
        plan::FileList list = plan::ReadFileList(source, o.nulSeparated);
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

int Convert(const Options& o) {
    // What no input can mend is told before any list is read or folder walked.
    if (const std::string usage = plan::CheckRequest(RequestOf(o, {})); !usage.empty()) {
        Write(Stream::Err, UsageText(usage));
        return kExitUsage;
    }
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
    plan::InputWalk walk;
    walk.follow = o.follow;
    // Folders that cannot be read are told now and reported with the rest.
    std::vector<UnreadFolder> unread;
    walk.failed = [&view, &unread](const std::string& folder, const std::string& reason) {
        view.Line("wfm2csv: " + folder + ": " + reason);
        unread.push_back({folder, reason});
    };
    walk.note = [&view, &o](const std::string& line) {
        if (!o.quiet) view.Line("wfm2csv: " + line);
    };
    walk.counting = [&view](std::size_t found) { view.Counting(found); };
    std::vector<plan::InputFile> inputs;
    const bool walked = plan::ExpandInputs(std::move(names), walk, inputs);
    plan::Plan planned = plan::ResolvePlan(RequestOf(o, std::move(inputs)));
    if (!planned.usage.empty()) {
        Write(Stream::Err, UsageText(planned.usage));
        return kExitUsage;
    }
    view.SetFiles(planned.conversions.size() +
                  static_cast<std::size_t>(std::count_if(
                      planned.conversions.begin(), planned.conversions.end(),
                      [](const plan::Conversion& c) { return c.description.has_value(); })));
    std::vector<std::string> foldersMade;
    if (!planned.outputFolder.empty()) {
        const std::string why = plan::MakeDirectories(planned.outputFolder, &foldersMade);
        if (!why.empty()) {
            Write(Stream::Err, Visible("wfm2csv: " + planned.outputFolder +
                                       ": cannot create the output folder: " + why) +
                                   "\n");
            return 1;
        }
    }
    BatchReport report;
    if (!o.report.empty()) {
        std::string why;
        report = BatchReport::Open(o.report, o.force, why);
        if (!report.IsOpen()) {
            WriteLine("wfm2csv: " + o.report + ": cannot create the report: " + why);
            plan::RemoveFoldersMade(foldersMade);
            return 1;
        }
    }
    platform::InstallStopHandlers(kExitInterrupted);
    // Jobs that fill every processor gain nothing from writing on threads
    // of their own: those only take turns with the other jobs.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool overlapped = std::min<std::size_t>(o.jobs, planned.conversions.size()) < cores;
    BatchSettings settings{.jobs = o.jobs,
                           .force = o.force,
                           .noClobber = o.noClobber,
                           .overlapped = overlapped,
                           .sync = o.sync,
                           .report = report.IsOpen() ? &report : nullptr,
                           .unreadFolders = std::move(unread),
                           .foldersMade = std::move(foldersMade)};
    int status = RunBatch(std::move(planned), settings, view);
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
        const bool shows = o.info || o.measure;
        if (shows && NoStandardOutput()) return 1;
        if (!shows) return Convert(o);
        std::vector<std::string> names;
        bool matched = true;
        if (!GatherNames(o, names, matched)) return 1;
        if (names.empty() && !matched) return 1;
        plan::InputWalk walk;
        walk.follow = o.follow;
        walk.failed = [](const std::string& folder, const std::string& reason) {
            WriteLine("wfm2csv: " + folder + ": " + reason);
        };
        walk.note = [](const std::string& line) { WriteLine("wfm2csv: " + line); };
        std::vector<plan::InputFile> inputs;
        const bool walked = plan::ExpandInputs(std::move(names), walk, inputs);
        names.clear();
        for (plan::InputFile& file : inputs) names.push_back(std::move(file.path));
        const int status = o.measure ? PrintMeasurements(names, o.channels, o.rows, o.json)
                                     : PrintInfo(names, o.json);
        return status == 0 && (!walked || !matched) ? 1 : status;
    } catch (const std::exception& e) {
        Write(Stream::Err, Visible(std::string("wfm2csv: internal error: ") + e.what()) + "\n");
        return 1;
    }
}

}  // namespace cli
