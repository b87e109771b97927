#include "conv/plan/plan.h"

#include <utility>

#include "conv/plan/path_claims.h"
#include "conv/plan/paths.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/row_choice_text.h"
#include "platform/folder_walk.h"

namespace plan {

namespace {

// Inputs held open between the plan and their jobs, and the channel records
// held with them: a batch of many files, or of files of many records, opens
// the rest again in its jobs rather than hold them all.
constexpr std::size_t kHeldCaptures = 256;
constexpr std::size_t kHeldRecords = 65536;

// The format whose extension ends the file name of `path` (in any case), or
// nullptr.
const OutputFormat* FormatOfName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return nullptr;
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const OutputFormat& f : OutputFormats())
        if (extension == f.extension) return &f;
    return nullptr;
}

const OutputFormat* NamedFormat(const Request& r) {
    return r.where == Destination::kPath ? FormatOfName(r.output) : nullptr;
}

std::string TimeFormats() {
    std::string ids;
    for (const OutputFormat& f : OutputFormats())
        if (f.timeColumn) ids += std::string(ids.empty() ? "" : ", ") + f.id;
    return ids;
}

// A description goes beside its output, as a file of its own: never onto the
// output itself (-o x.json), into a folder (-o out/) or onto a device or a
// pipe, which have no "beside".
std::string DescriptionProblem(const std::string& output, const std::string& description) {
    const std::optional<OutputKey> outputKey = OutputKeyOf(output);
    const std::optional<OutputKey> descriptionKey = OutputKeyOf(description);
    if (ComparablePath(output) == ComparablePath(description) ||
        (outputKey && outputKey == descriptionKey))
        return "its description " + description + " would be the output itself";
    if (EndsWithSeparator(output) || IsDirectory(output))
        return "it is a folder, and its description would be a file in it";
    if (IsStream(output)) return "it is a device or a pipe, which has no description beside it";
    if (IsDirectory(description) || IsStream(description))
        return "its description's path " + description + " is a folder, a device or a pipe";
    return {};
}

// The records of `c` from its opened capture, and its rows checked against
// it; the usage sentence when the request's choice does not fit it. A file whose
// records cannot be read is left to its job, which reports why.
std::string ChooseColumns(const Request& r, Conversion& c) {
    if (!c.capture.HasRecords()) return {};
    if (!r.channels.empty()) {
        ChannelChoice choice = ChooseChannels(r.channels, c.capture.channels);
        if (!choice.error.empty()) return "-C " + r.channels + ": " + c.input + ": " + choice.error;
        c.choices.records = std::move(choice.records);
    }
    if (auto outside = RowsOutsideCapture(c.choices.rows, c.capture, c.input)) return *outside;
    return {};
}

// Two outputs of the run on one path: the later would replace the earlier.
// Claimed before any input is protected: an output that is an input is
// refused by its job, by identity, as it always was.
std::string ClaimOutputs(const Plan& plan, PathClaims& claims) {
    for (const Conversion& c : plan.conversions) {
        if (c.ToStream()) continue;
        if (auto clash = claims.Claim(c.output, "the output of " + c.input))
            return c.input + ": " + c.output + " is also " + clash->what;
        if (!c.description) continue;
        if (auto clash = claims.Claim(*c.description, "the description of " + c.input))
            return c.input + ": " + *c.description + " is also " + clash->what;
    }
    return {};
}

// The report's path claimed against everything else the run reads and
// writes: the inputs and lists, and the outputs claimed before.
std::string ClaimReport(const Request& r, const Plan& plan, PathClaims& claims) {
    if (r.report.empty()) return {};
    for (const Conversion& c : plan.conversions) claims.Protect(c.input, "the input " + c.input);
    for (const std::string& list : r.lists)
        if (list != kStandardStream) claims.Protect(list, "the file list " + list);
    if (r.report == kStandardStream) {
        const platform::File out = platform::File::StandardOutput();
        if (auto input = claims.ReadFileBehind(out))
            return "--report -: standard output is " + *input;
        return {};
    }
    if (auto clash = claims.Claim(r.report, "the report"))
        return "--report " + r.report + ": it is " + (clash->read ? "" : "also ") + clash->what;
    return {};
}

}  // namespace

const OutputFormat* FormatOf(const Request& r) {
    if (!r.format.empty()) return FindOutputFormat(r.format);
    if (const OutputFormat* named = NamedFormat(r)) return named;
    return &DefaultOutputFormat();
}

std::string CheckRequest(const Request& r) {
    const OutputFormat* format = FormatOf(r);
    if (!format) return "no output format '" + r.format + "' (wfm2csv --list-formats lists them)";
    const OutputFormat* named = NamedFormat(r);
    if (!r.format.empty() && named && named != format) {
        return "-F " + r.format + " does not match the output " + r.output + ": " +
               named->extension + " is the " + named->id +
               " format's extension; drop -F or name the output " + format->extension;
    }
    if (r.time && !format->timeColumn)
        return "--time: the " + std::string(format->id) +
               " format has no time column; these have one: " + TimeFormats();
    if (!r.settingsBlock && format != &DefaultOutputFormat())
        return "--plain leaves out the CSV's settings block; the " + std::string(format->id) +
               " format has none";
    if (r.where == Destination::kStream && r.describe)
        return "--describe writes a file beside the output; -o - has none";
    if (r.where == Destination::kStream && r.skipExisting)
        return "-n skips outputs that exist; standard output is no file to skip";
    if (r.where == Destination::kStream && r.report == kStandardStream)
        return "--report - writes to standard output, which -o - already writes to";
    return {};
}

std::string OutputOf(const Request& r, const InputFile& input, const OutputFormat& format,
                     std::size_t* folderLength) {
    if (folderLength) *folderLength = 0;
    const std::string extension = format.extension;
    switch (r.where) {
        case Destination::kPath:
            return r.output;
        case Destination::kStream:
            return kStandardStream;
        case Destination::kFolder:
            if (!input.relative.empty()) {
                // A file found below a folder argument: the same place below the folder.
                const std::string relative = OutputPathFor(input.relative, extension);
                const std::string output = OutputPathIn(r.output, "", "") + relative;
                const std::size_t sep = relative.find_last_of(platform::kPathSeparator);
                if (folderLength && sep != std::string::npos)
                    *folderLength = output.size() - relative.size() + sep;
                return output;
            }
            return OutputPathIn(r.output, input.path, extension);
        case Destination::kBeside:
            break;
    }
    return OutputPathFor(input.path, extension);
}

Plan ResolvePlan(Request r) {
    Plan plan;
    plan.usage = CheckRequest(r);
    if (!plan.usage.empty()) return plan;
    plan.format = FormatOf(r);
    const OutputFormat& format = *plan.format;
    const OutputFormat& description = DescriptionFormat();
    const bool described = r.describe && &format != &description;
    if ((r.where == Destination::kPath || r.where == Destination::kStream) &&
        r.inputs.size() != 1) {
        plan.usage = r.where == Destination::kStream
                         ? "-o - writes exactly one input file to standard output"
                         : "-o names the output of exactly one input file; use -d for several";
        return plan;
    }
    if (r.where == Destination::kFolder) plan.outputFolder = r.output;

    plan.conversions.reserve(r.inputs.size());
    std::size_t heldRecords = 0;
    for (InputFile& file : r.inputs) {
        Conversion c;
        c.output = OutputOf(r, file, format, &c.outputFolderLength);
        c.input = std::move(file.path);
        c.format = &format;
        c.choices = JobChoices{
            .records = {}, .time = r.time, .settingsBlock = r.settingsBlock, .rows = r.rows};
        if (described) {
            c.description = OutputPathFor(c.output, description.extension);
            if (std::string problem = DescriptionProblem(c.output, *c.description);
                !problem.empty()) {
                plan.usage = "--describe: the output " + c.output + ": " + problem;
                return plan;
            }
        }
        // Held for the job while within bounds; a look at the file alone
        // past them, for the batch's early report of inputs that do not open.
        const bool hold = plan.conversions.size() < kHeldCaptures && heldRecords < kHeldRecords;
        const bool needsRecords = !r.channels.empty() || !r.rows.IsWhole();
        c.capture = OpenWaveform(
            c.input, hold || needsRecords ? WaveformDepth::kRecords : WaveformDepth::kFileOnly);
        plan.usage = ChooseColumns(r, c);
        if (!plan.usage.empty()) return plan;
        if (hold) {
            heldRecords += c.capture.channels.size();
        } else {
            // Its job opens it again; only what the early report needs stays.
            c.capture.file = platform::File();
            c.capture.channels = {};
        }
        plan.conversions.push_back(std::move(c));
    }
    r.inputs = {};
    PathClaims claims;
    plan.usage = ClaimOutputs(plan, claims);
    if (plan.usage.empty()) plan.usage = ClaimReport(r, plan, claims);
    return plan;
}

OutputRules BatchOutputRules(bool replace, bool sync, std::vector<platform::FileId> inputs) {
    OutputRules rules;
    rules.replace = replace;
    rules.keepCutShort = false;
    rules.keepUnfinished = false;
    rules.inputs = std::move(inputs);
    rules.sync = sync;
    return rules;
}

OutputRules DialogOutputRules() {
    OutputRules rules;
    rules.replace = true;
    rules.keepCutShort = true;
    rules.keepUnfinished = false;
    return rules;
}

}  // namespace plan
