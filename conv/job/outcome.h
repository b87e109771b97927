// The one table of outcomes: every ConvStatus code with its English reason,
// and the one sentence that tells a person how a job ended. The command line,
// the module and the page take their texts from here (the dialog words the
// codes in its own language, ui/status_line_texts.h); a code the table lacks
// reads as the catch-all "unknown error".
#pragma once

#include <cstdint>
#include <string>

#include "conv/conv_status.h"
#include "conv/formats/registry.h"
#include "conv/job/job_result.h"

struct OutcomeText {
    const char* reason;  // English, without the file name or the code
};

// The texts of `code`; the catch-all row for any code not in ConvStatus.
const OutcomeText& OutcomeFor(std::uint32_t code);
// True when `code` is one of ConvStatus's values.
bool IsKnownStatus(std::uint32_t code);
// Combines the status with whether the job wrote its last block.
JobEnd JobEndOf(ConvStatus status, bool completed);

// The reason of a stopped job, which has no code of its own.
inline constexpr const char* kStoppedReason = "the conversion stopped before the end";

// What a sentence calls the output: its path as given (UTF-8), whether it
// is the standard output instead, and its format.
struct OutputNaming {
    std::string path;
    bool standardOutput = false;
    const OutputFormat* format = &DefaultOutputFormat();
};

// The English reason of `result` for a person, without the waveform file's
// name or the code: the status's reason, with what failed about the output
// and the system's reason ("cannot create the CSV file out/run1.csv:
// Permission denied").
std::string OutcomeSentence(const JobResult& result, const OutputNaming& output);

// Why a job of this format ended with kConvFormatLimit: the outcome's
// reason with what the format cannot hold.
std::string FormatLimitReason(const OutputFormat& format);
// The same for any format: what each format with a limit cannot hold.
std::string FormatLimitsReason();
