// One conversion in the browser: the core's job run on the worker's own
// thread, its output written to a stream (the page's output device) instead
// of a file of its own, exactly as wfm2csv -o - writes it.
#pragma once

#include <string>

#include "conv/job/job_result.h"
#include "web/bindings/stream_request.h"

struct StreamOutcome {
    JobResult result;
    // The output's name as wfm2csv would give it beside the input.
    std::string outputName;
    // The sentence of a job that did not convert, or wfm2csv's usage error
    // for these choices and this file (then usage is set and no job ran): a
    // -C list naming no channel of it, a row option's bad value, a window
    // outside its capture, --plain with another format than CSV.
    std::string sentence;
    bool usage = false;
};

// Converts `source` into the device at `outputPath`, telling `progress`
// after each block written. The job writes inline: the worker has no threads.
StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)());
