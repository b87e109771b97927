// Runs a conversion job to its end and records what it posted.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/job/file_conv.h"
#include "platform/cstring.h"

namespace fixture {

struct JobResult {
    bool started = false;
    int progress = 0;              // WM_CONV_PROGRESS messages before the end
    unsigned status = 0xFFFFFFFF;  // the ConvStatus of WM_CONV_DONE
    int doneCount = 0;             // WM_CONV_DONE messages (must be 1)
    bool orderOk = true;           // nothing after WM_CONV_DONE, ids all the job's
};

// Converts src to csv on the job's own thread and waits (up to a minute) for
// its WM_CONV_DONE, then for stray messages a little longer. `rules`, when
// given, replace the job's own output rules.
JobResult RunJob(const CString& src, const CString& csv, const OutputRules* rules = nullptr);

}  // namespace fixture
