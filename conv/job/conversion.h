// One conversion of a waveform file into one output file, run on the calling
// thread: no thread and no window messages of its own. It reads the file in
// 100 blocks and tells its observer of each block written and, exactly once,
// of its end. CFileConv runs it on a thread for the dialog and wfm2csv; the
// Python module and a build without threads (writing inline) call it directly.
// The conversion opens, checks, plans, reads and reports; the format's
// module makes the output's bytes (CSV unless another format is given) and
// the conversion's OutputSink writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/formats/registry.h"
#include "conv/job/block_plan.h"
#include "conv/job/csv_writing.h"
#include "conv/job/job_choices.h"
#include "conv/job/job_observer.h"
#include "conv/job/output_file.h"
#include "conv/job/output_sink.h"
#include "conv/job/row_picker.h"
#include "conv/wfm/open_waveform.h"
#include "conv/wfm/row_choice.h"
#include "platform/cstring.h"
#include "platform/file.h"

class WaveformConversion {
  public:
    WaveformConversion(const std::string& sourcePath, const std::string& outputPath,
                       const OutputFormat& format = DefaultOutputFormat());

    // What to write of the capture (all of it, as it is, by default).
    void SetChoices(JobChoices choices) { m_choices = std::move(choices); }
    // Writes into `stream` (standard output) instead of creating the output
    // path: nothing is created there, and the stream is never cut back.
    void SetOutputStream(platform::File stream) { m_stream = std::move(stream); }
    // Overlapped (the default), the output is composed and written on two
    // threads of the sink's own; inline, on the calling thread alone.
    void SetWriting(Writing writing) { m_writing = writing; }
    // The source as already opened (and checked) from the source path, so
    // that the job reads it through that one open; without it, or when it
    // is not open, the job opens the path itself.
    void SetSource(OpenedWaveform opened) { m_source = std::move(opened); }
    // How the job treats its output path (see OutputRules).
    void SetOutputRules(OutputRules rules) { m_outputRules = std::move(rules); }
    // Which way a CSV file of the job's own is written (the environment's
    // choice by default).
    void SetCsvWriting(CsvWriting writing) { m_csvWriting = writing; }

    // Runs the conversion once, to its end: tells `observer` of a wait for a
    // FIFO's reader, of each block written and, last, of the result. Stops at
    // the next block boundary (or its wait) once `running` is 0. Touches
    // nothing of this object after telling the end.
    void Run(JobObserver& observer, const std::atomic<std::int32_t>& running);

  private:
    // A record's samples in the window: where they start in the file and
    // how many there are.
    struct RecordExtent {
        std::uint64_t offset;
        std::uint32_t length;
    };

    ConvStatus Convert(platform::File& src, OutputFile& output, JobObserver& observer,
                       const std::atomic<std::int32_t>& running);
    // Where it can, composes the CSV on several threads straight into the
    // job's own file, its space reserved first; nothing where it cannot (the
    // output is then written as any other), otherwise the status to end with.
    std::optional<ConvStatus> ConvertPlaced(
        platform::File& src, OutputFile& output, JobObserver& observer,
        const std::atomic<std::int32_t>& running, const WfmHeader& header,
        const std::vector<WfmChannel>& channels, const RowShape& shape, const BlockPlan& plan,
        const std::vector<std::uint32_t>& lengths, const std::vector<RecordExtent>& extents);
    // Waits for the sink's last pieces, noting the system's reason of a
    // failed write; returns the status the output ends with.
    ConvStatus FinishWriting(OutputSink& sink, FormatModule& format, ConvStatus status);
    // Reads block `block` piece by piece and hands each piece to `format`
    // through `sink`.
    // `window` places the blocks: their rows are the window's, each
    // channel's `lengths` of them its own. `extents` are those of every
    // record of the file, chosen or not, each checked against its end.
    ConvStatus ConvertBlock(std::uint32_t block, const BlockPlan& plan, const RowPlan& window,
                            const std::vector<WfmChannel>& channels,
                            const std::vector<std::uint32_t>& lengths,
                            const std::vector<RecordExtent>& extents, platform::File& src,
                            std::int64_t& size, SampleCodes& buffers, OutputSink& sink,
                            FormatModule& format, RowPicker* picker);
    // The one place the job's result is decided: moves the output into place,
    // holds it or removes it, as the rules say for `status`; a failure to
    // keep it fails a job that had not failed before.
    JobResult KeepOrRemoveOutput(ConvStatus status, OutputFile& output);

    std::string m_sourcePath;  // UTF-8, as every path of the core
    OpenedWaveform m_source;
    std::string m_outputPath;
    const OutputFormat& m_format;
    JobChoices m_choices;
    platform::File m_stream;
    OutputRules m_outputRules;
    Writing m_writing = Writing::kOverlapped;
    CsvWriting m_csvWriting = CsvWriting::FromEnvironment();

    // The rows picked from the piece in hand, and their numbers: kept from
    // piece to piece, as the buffers are.
    SampleCodes m_picked;
    std::vector<std::uint32_t> m_pickedRows;

    // What the run found, for its result.
    OutputFailure m_outputFailure;
    platform::OsError m_sourceError;
    bool m_bAllBlocks = false;  // block 100 written
    std::uint64_t m_nRowsWritten = 0;
    std::uint64_t m_nBytesWritten = 0;  // by the sink, whatever the output
};

// Sample bytes read at once for one piece of a block, over all channels: a
// block's rows reach the format in pieces of at most this many rows times
// the channel count (at least one row), so the buffers stay this small
// however many channels share however long a block.
constexpr std::size_t kReadPieceBytes = std::size_t{2} << 20;
