// The exact bytes of a CSV conversion before a byte of it is written: the
// settings block (or a plain table's heading row), then each of the 100
// blocks' rows, whose lengths follow from each channel's histogram of codes
// (every code's text has a known length), the row numbers' range and, with a
// time column, the time texts' lengths. The same plan as the conversion's:
// the same channels, window, picked rows and blocks, read the same way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/formats/format_module.h"
#include "conv/job/block_plan.h"
#include "conv/job/job_choices.h"
#include "conv/wfm/row_choice.h"
#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

class RowPicker;
class RowWriter;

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

// The bytes of one conversion's blocks, measured one block at a time, each
// read in pieces of `pieceBytes` over all channels as the conversion reads
// it. Rows picked by peaks carry a bucket from block to block, so their
// blocks are measured in order by one measure; every other shape's blocks
// may be measured in any order, by as many measures (on as many threads)
// as there are.
class CsvBlockMeasure {
  public:
    // `channels`: those written, in order; `lengths`: their rows in the
    // window of `rows`; `time`: with a time column at the header's rate.
    CsvBlockMeasure(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                    const std::vector<std::uint32_t>& lengths, const RowPlan& rows, bool time,
                    std::size_t pieceBytes);
    ~CsvBlockMeasure();
    CsvBlockMeasure(const CsvBlockMeasure&) = delete;
    CsvBlockMeasure& operator=(const CsvBlockMeasure&) = delete;

    // The bytes of block `block`'s rows (1-based), with its samples read
    // from `src`; kConvReadShort when they fall short.
    ConvStatus Block(std::uint32_t block, platform::File& src, std::uint64_t& bytes);

  private:
    const std::vector<WfmChannel>& m_channels;
    const std::vector<std::uint32_t>& m_lengths;
    RowPlan m_rows;
    BlockPlan m_plan;
    std::unique_ptr<RowWriter> m_writer;
    std::unique_ptr<RowPicker> m_picker;
    std::size_t m_piece;
    SampleCodes m_buffers, m_picked;
    std::vector<std::uint32_t> m_numbers;
};
