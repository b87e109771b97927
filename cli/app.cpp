#include "cli/app.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "cli/batch.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/progress_view.h"
#include "platform/console.h"
#include "platform/process.h"

namespace cli {

namespace {

using platform::Stream;
using platform::Write;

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
        // The description beside the output, unless the output is one.
        if (o.describe && format != &description)
            plan.push_back({input, OutputPathFor(output, description.extension), &description});
        plan.push_back({input, std::move(output), format});
    }
    return plan;
}

int Convert(const Options& o) {
    if (!o.outputDir.empty() && !MakeDirectories(o.outputDir)) {
        Write(Stream::Err, "wfm2csv: " + o.outputDir + ": cannot create the output folder\n");
        return 1;
    }
    platform::InstallStopHandlers(kExitInterrupted);
    const std::vector<Conversion> plan = PlanConversions(o);
    const bool terminal = platform::IsTerminal(Stream::Err);
    const Chatter chatter = o.quiet                 ? Chatter::ErrorsOnly
                            : terminal || o.verbose ? Chatter::Full
                                                    : Chatter::Notes;
    ProgressView view(!o.quiet && terminal, plan.size(), chatter);
    const int status = RunBatch(plan, BatchSettings{o.jobs, o.force, o.noClobber}, view);
    view.Summary(status == kExitInterrupted);
    return status;
}

}  // namespace

int RunWfm2Csv(const std::vector<std::string>& args) {
    try {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        ParseOutcome parsed = ParseOptions(args, cores);
        Write(Stream::Out, parsed.out);
        Write(Stream::Err, parsed.err);
        if (!parsed.options) return parsed.exitCode;
        const Options& o = *parsed.options;
        return o.info ? PrintInfo(o.inputs, o.json) : Convert(o);
    } catch (const std::exception& e) {
        Write(Stream::Err, std::string("wfm2csv: internal error: ") + e.what() + "\n");
        return 1;
    }
}

}  // namespace cli
