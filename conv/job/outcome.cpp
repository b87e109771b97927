/*
 * Turns the way a job ended into English for a person. The base reasons sit in a constant table
 * indexed directly by status code, with its order checked at compile time. OutcomeSentence picks
 * the route for a finished job: a failed output gets a sentence built from the failure's kind and
 * the output's naming, a format limit gets text gathered from the formats, and other statuses take
 * the table's reason.
 */
#include "conv/job/outcome.h"

#include <iterator>
#include <span>

namespace {

struct Row {
    ConvStatus code;
    OutcomeText text;
};

// Every ConvStatus code must have its row here, in code order.
constexpr Row kRows[] = {
    {kConvOk, {"converted"}},
    {kConvOpenFailed, {"cannot open the waveform file"}},
    {kConvEmptyFile, {"the waveform file is empty"}},
    {kConvNoData, {"the waveform file has no data section"}},
    {kConvBadHeader,
     {"header information error (header or channel records cut short, or no channels)"}},
    {kConvCsvCreate, {"cannot create the output file"}},
    {kConvReadShort, {"reading the sample data failed (the file ends early)"}},
    {kConvNotWaveform, {"not a waveform file"}},
    {kConvWriteFailed, {"writing the output file failed"}},
    {kConvInternalError, {"internal error (out of memory?)"}},
    // Each format's entry says what it cannot hold (FormatLimitReason).
    {kConvFormatLimit, {"the output format cannot hold this capture"}},
    {kConvNoSampleTime, {"no sample times (the sampling frequency is not a positive number)"}},
    {kConvRowsOutside, {"the chosen window lies outside the capture's rows"}},
};

constexpr OutcomeText kUnknown = {"unknown error"};

// OutcomeFor uses the code itself as the index, so a row out of place would give another code's
// text. With the rows of codes 3 and 4 swapped, i = 3 finds code 4 and the build stops.
constexpr bool RowsInCodeOrder() {
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].code != i) return false;
    return true;
}
static_assert(RowsInCodeOrder(), "one row per code, in code order");

}  // namespace

bool IsKnownStatus(std::uint32_t code) {
    return code < std::size(kRows);
}

// The reference is to a constant with static lifetime, so callers may keep it.
const OutcomeText& OutcomeFor(std::uint32_t code) {
    return IsKnownStatus(code) ? kRows[code].text : kUnknown;
}

JobEnd JobEndOf(ConvStatus status, bool completed) {
    // `completed` counts only under kConvOk: a failure stays a failure even if the last block was
    // written.
    if (status != kConvOk) return JobEnd::kFailed;
    return completed ? JobEnd::kConverted : JobEnd::kStopped;
}

namespace {

std::string OutputFailureSentence(const JobResult& result, const OutputNaming& output) {
    const std::string& path = output.path;
    const std::string reason = result.reason.Text();
    const std::string kind = FormatDisplayName(*output.format);
    switch (result.output) {
        case OutputFailure::kExists:
            return path + " already exists";
        case OutputFailure::kIsSource:
        case OutputFailure::kIsInput:
            // Standard output has no path to name, so one sentence serves both kinds here.
            if (output.standardOutput)
                return "the " + kind +
                       " output (standard output) is the waveform file itself; nothing was "
                       "written";
            if (result.output == OutputFailure::kIsSource)
                return "the " + kind + " path is the waveform file itself";
            return "the " + kind + " path " + path + " is one of the files being converted";
        case OutputFailure::kIsFolder:
            return "cannot create the " + kind + " file " + path + ": it is a folder";
        case OutputFailure::kDeviceName:
            return path + " names a device on Windows";
        case OutputFailure::kInUse:
            return path + " is in use by another program; close it there and run again";
        case OutputFailure::kWrite:
            // With standard output and the reason "disk full", the tail reads " to standard output
            // failed: disk full"; an empty reason leaves out the colon too.
            return "writing the " + kind +
                   (output.standardOutput ? " to standard output" : " file " + path) + " failed" +
                   (reason.empty() ? "" : ": " + reason);
        default:
            return "cannot create the " + kind + " file " + path +
                   (reason.empty() ? "" : ": " + reason);
    }
}

}  // namespace

std::string OutcomeSentence(const JobResult& result, const OutputNaming& output) {
    // Tested before the status, because JobEndOf gives kStopped only with kConvOk, whose table
    // text is "converted".
    if (result.end == JobEnd::kStopped) return kStoppedReason;
    const ConvStatus status = result.status;
    if (status == kConvCsvCreate || status == kConvWriteFailed)
        return OutputFailureSentence(result, output);
    // The format's own limit: what it cannot hold.
    if (status == kConvFormatLimit) return FormatLimitReason(*output.format);
    std::string sentence = OutcomeFor(status).reason;
    if (status == kConvOpenFailed && result.reason.IsSet()) sentence += ": " + result.reason.Text();
    return sentence;
}

namespace {

std::string LimitReason(std::span<const OutputFormat* const> formats) {
    std::string limits;
    // Formats with a null limit are skipped. Two limited formats give "id limit; id limit"; the
    // std::string makes each + join text, not add pointers.
    for (const OutputFormat* f : formats)
        if (f->limit) limits += std::string(limits.empty() ? "" : "; ") + f->id + " " + f->limit;
    const std::string reason = OutcomeFor(kConvFormatLimit).reason;
    return limits.empty() ? reason : reason + " (" + limits + ")";
}

}  // namespace

std::string FormatLimitReason(const OutputFormat& format) {
    const OutputFormat* one[] = {&format};
    return LimitReason(one);
}

std::string FormatLimitsReason() {
    return LimitReason(OutputFormatEntries());
}
