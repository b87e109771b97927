// Runs a conversion job to its end and records what it told its observer.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/job/file_conv.h"
#include "platform/cstring.h"

namespace fixture {

struct JobRun {
    bool started = false;
    int progress = 0;              // progress events before the end
    unsigned status = 0xFFFFFFFF;  // the ConvStatus of the end
    JobEnd end = JobEnd::kFailed;
    int doneCount = 0;    // ends told (must be 1)
    bool orderOk = true;  // nothing after the end
};

// Converts src to csv on the job's own thread and waits (up to a minute) for
// its end, then for stray events a little longer. `rules`, when given,
// replace the job's own output rules.
JobRun RunJob(const CString& src, const CString& csv, const OutputRules* rules = nullptr);

}  // namespace fixture
