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
    {kConvOk, {TEXT_T("文件转换成功"), "converted"}},
    {kConvOpenFailed,
     {TEXT_T("文件转换失败:打开二进制数据文件失败"), "cannot open the waveform file"}},
    {kConvEmptyFile, {TEXT_T("文件转换失败:二进制数据文件长度为0"), "the waveform file is empty"}},
    {kConvNoData,
     {TEXT_T("文件转换失败:二进制数据文件没有数据段"), "the waveform file has no data section"}},
    {kConvBadHeader,
     {TEXT_T("文件转换失败:二进制数据文件头文件信息错误"),
      "header information error (header or channel records cut short, or no channels)"}},
    {kConvCsvCreate, {TEXT_T("文件转换失败:创建CSV文件失败"), "cannot create the output file"}},
    {kConvReadShort,
     {TEXT_T("文件转换失败:读取二进制数据文件失败"),
      "reading the sample data failed (the file ends early)"}},
    {kConvNotWaveform, {TEXT_T("文件转换失败:不是正确的二进制数据文件"), "not a waveform file"}},
    {kConvWriteFailed, {TEXT_T("文件转换失败:写入CSV文件失败"), "writing the output file failed"}},
    {kConvInternalError, {TEXT_T("文件转换失败:未知错误"), "internal error (out of memory?)"}},
    // Only a format other than CSV has limits; the dialog writes CSV alone.
    // Each format's entry says what it cannot hold (FormatLimitReason).
    {kConvFormatLimit,
     {TEXT_T("文件转换失败:未知错误"), "the output format cannot hold this capture"}},
    // Only the command line asks for a time column.
    {kConvNoSampleTime,
     {TEXT_T("文件转换失败:未知错误"),
      "no sample times (the sampling frequency is not a positive number)"}},
    // Only the command line chooses rows.
    {kConvRowsOutside,
     {TEXT_T("文件转换失败:未知错误"), "the chosen window lies outside the capture's rows"}},
};

constexpr OutcomeText kUnknown = {TEXT_T("文件转换失败:未知错误"), "unknown error"};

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

const OutcomeText& OutcomeFor(std::uint32_t code) {
    return IsKnownStatus(code) ? kRows[code].text : kUnknown;
}

JobEnd JobEndOf(ConvStatus status, bool completed) {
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
