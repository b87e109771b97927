// A CSV conversion composed on several threads at once, each block written
// at its own place in the file (Linux). Its exact size and every block's
// offset are measured first (MeasureCsv), the file's whole size is reserved
// on its storage, and each thread takes the next block not yet taken,
// composes its rows with the CSV module as the written path does, and
// writes them at the block's offset. (Writing through windows mapped onto
// the file was slower by far: every page's first touch is a fault that the
// file system serves one page at a time.) Blocks are told in order as
// the blocks before them are done; a stop or a failure ends every thread at
// its next block, and the output is then not kept (the job uses this path
// only under rules that keep nothing unfinished).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "conv/conv_status.h"
#include "conv/formats/format_module.h"
#include "conv/formats/registry.h"
#include "conv/job/block_plan.h"
#include "conv/job/csv_size.h"
#include "conv/job/csv_writing.h"
#include "conv/job/job_observer.h"
#include "platform/file.h"
#include "platform/os_error.h"

struct PlacedCsv {
    const WfmHeader& header;
    const std::vector<WfmChannel>& channels;  // those written, in order
    const RowShape& shape;
    const BlockPlan& plan;
    const std::vector<std::uint32_t>& lengths;  // each channel's rows in the window
    const OutputFormat& format;                 // CSV
};

struct PlacedCsvEnd {
    ConvStatus status = kConvOk;
    bool allBlocks = false;   // every block composed
    std::uint64_t rows = 0;   // the rows composed
    std::uint64_t bytes = 0;  // the file's size
    platform::OsError error;  // of kConvWriteFailed: the write the system refused
};

// Composes the whole CSV into `out`, an empty file of the job's own: every
// block measured first, on every thread, then `reserve` asked to make the
// file that many bytes long with all of its space allocated, then every
// block composed and written at its offset; reads the samples from `src`.
// Nothing, with `out` untouched, when `reserve` could not, or when samples
// fell short while measuring (the written path meets them at their block).
std::optional<PlacedCsvEnd> WritePlacedCsv(const PlacedCsv& job, platform::File& src,
                                           const platform::File& out, JobObserver& observer,
                                           const std::atomic<std::int32_t>& running,
                                           unsigned threads,
                                           const std::function<bool(std::uint64_t)>& reserve);
