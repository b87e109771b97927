// One conversion in the browser: the core's job run on the worker's own
// thread, its output written to a stream (the page's output device) instead
// of a file of its own, exactly as wfm2csv -o - writes it.
#pragma once

#include <cstdint>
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
    // Refused before it started: the output would be larger than the page
    // can hold (the sentence says how large at least).
    bool tooLarge = false;
    // StreamRun::kMeasureCsv: the CSV's exact bytes, and those before its
    // first row, measured without writing it (measured is then set).
    bool measured = false;
    std::uint64_t total = 0;
    std::uint64_t head = 0;
};

// What ConvertToStream does once the choices and the size are not refused:
// the job; nothing (a pool of workers checks the whole output once before
// each converts a window of its rows); or it measures the CSV's bytes (each
// worker of a pool writing to a file measures its window's, to know where
// its pieces go).
enum class StreamRun { kConvert, kCheckOnly, kMeasureCsv };

// Converts `source` into the device at `outputPath`, telling `progress`
// after each block written. The job writes inline: the worker has no threads.
// `held`: the most bytes the output may have, because the page holds it in
// memory (0: no bound, it goes to a file); an output that would be larger is
// refused before the job starts. `run`: whether the job runs (see StreamRun).
StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)(), std::uint64_t held,
                              StreamRun run = StreamRun::kConvert);
