// The exact bytes of a CSV conversion before a byte of it is written: the
// settings block (or a plain table's heading row), then each of the 100
// blocks' rows, whose lengths follow from each channel's histogram of codes
// (every code's text has a known length), the row numbers' range and, with a
// time column, the time texts' lengths. The same plan as the conversion's:
// the same channels, window, picked rows and blocks, read the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conv/conv_status.h"
#include "conv/job/block_plan.h"
#include "conv/job/job_choices.h"

struct CsvSize {
    // kConvOk, or the status the conversion would end with before writing
    // a row (its planning's, or a short read).
    ConvStatus status = kConvOk;
    std::uint64_t head = 0;                                  // the bytes before the first row
    std::array<std::uint64_t, BlockPlan::kBlocks> blocks{};  // each block's rows

    std::uint64_t Total() const;
    // Where block `block` (1-based) starts in the file.
    std::uint64_t Offset(std::uint32_t block) const;
};

// The CSV that WaveformConversion writes of the waveform file at `path`
// (UTF-8) with `choices`.
CsvSize MeasureCsv(const std::string& path, const JobChoices& choices);
