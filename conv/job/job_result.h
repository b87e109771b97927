// How one conversion job ended, as one value: what its owner learns at the
// end, whichever front end runs it.
#pragma once

#include <cstdint>

#include "conv/conv_status.h"
#include "conv/job/output_file.h"
#include "platform/os_error.h"

// How a job ended as its owner sees it: a success only when it wrote every
// block; a job stopped on request ends with kConvOk but is not a success.
enum class JobEnd { kConverted, kStopped, kFailed };

struct JobResult {
    JobEnd end = JobEnd::kFailed;
    ConvStatus status = kConvInternalError;
    // After kConvCsvCreate or kConvWriteFailed: what went wrong with the output.
    OutputFailure::Kind output = OutputFailure::kNone;
    // The system's reason, when it gave one: of the waveform file after
    // kConvOpenFailed, of the output after kConvCsvCreate or kConvWriteFailed.
    platform::OsError reason;
    // The data rows handed to the output, and the size of an output file of
    // the job's own, or the bytes written to a stream (a device, a pipe).
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    // Under the hold rule, after a success: the settled output, for the owner
    // to Place (or to drop, which removes it).
    OutputFile held;
};
