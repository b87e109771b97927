// CFileConv: converts one waveform file into one output file on its own
// thread, in 100 blocks, posting WM_CONV_PROGRESS after each block and
// WM_CONV_DONE (with a ConvStatus) exactly once at the end; WM_CONV_WAITING
// before, when it waits for the reader of a FIFO. Deleting a running job
// stops it at the next block boundary (or its wait) and waits for its
// thread. The job opens, checks, plans, reads and reports; the format's
// module makes the output's bytes (CSV unless another format is given) and
// the job's OutputSink writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conv/csv/row_writer.h"
#include "conv/csv/value_table.h"
#include "conv/formats/registry.h"
#include "conv/job/block_plan.h"
#include "conv/job/conv_status.h"
#include "conv/job/job_thread.h"
#include "conv/job/output_file.h"
#include "conv/job/output_sink.h"
#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/win_types.h"

class CFileConv : public CThread {
  public:
    CFileConv(const CString& srcPath, HWND notifyWnd, const CString& csvPath,
              const OutputFormat& format = DefaultOutputFormat());
    ~CFileConv() override;

    int Run() override;

    // What to write, set before Start. The channel records to write, by
    // their position in the file, in output order (all, in file order, when
    // none are given); the others are never read.
    void SetChannels(std::vector<std::size_t> records) { m_records = std::move(records); }
    // The sample times as a column of their own, in a format that has one.
    // A sampling frequency that is not a positive number then ends the job
    // with kConvNoSampleTime before the output is created.
    void SetTimeColumn(bool time) { m_time = time; }
    // Writes into `stream` (standard output) instead of creating the output
    // path: nothing is created there, and the stream is never cut back.
    void SetOutputStream(platform::File stream) { m_stream = std::move(stream); }
    // Overlapped (the default), the output is composed and written on two
    // threads of the job's own; inline, on the job's thread alone, for a
    // caller that keeps every processor busy with jobs already. Set before Start.
    void SetWriting(Writing writing) { m_writing = writing; }
    // How the job treats its output path (see OutputRules); set before Start.
    void SetOutputRules(OutputRules rules) { m_outputRules = std::move(rules); }
    // After a job that ended with status 5 or 8: what went wrong with the
    // output file. Read it once the job has ended (after StopAndWait).
    const OutputFailure& CsvFailure() const { return m_csvFailure; }
    // After status 1: the system's reason, when it gave one.
    const platform::OsError& SourceError() const { return m_sourceError; }

    // Writes CSV rows of one block from m_valueTables (one table per column),
    // numbered on from m_nRowIndex: one row per sample index, the running row
    // number, then each channel's table text (empty where a buffer ran out).
    // False when the write failed or was short. The job's own conversion goes
    // through the CSV format's writer; both compose rows with
    // RowWriter::ComposeInto.
    bool WriteCsvRows(const std::vector<std::vector<std::uint8_t>>& buffers, platform::File& file);

    // Identifies this job's messages (their lParam) among those of earlier jobs.
    LPARAM JobId() const { return m_nJobId; }
    // Set once the job has opened its output (a file of its own, or the
    // stream at the output path).
    bool CsvCreated() const { return m_bCsvCreated.load(); }
    // Set when all 100 blocks were written and the output path holds them
    // (or, under the hold rule, the settled output waits for its owner).
    bool Completed() const { return m_bCompleted.load(); }
    // Under the hold rule, once the job has ended: the settled output it
    // kept, for the owner to Place (or to drop, which removes it).
    OutputFile TakeHeldOutput() { return std::move(m_heldOutput); }
    // Read once the job has ended (after StopAndWait): the data rows handed
    // to the output, and the size of an output file of the job's own, or
    // the bytes written to a stream (a device, a pipe).
    std::uint64_t RowsWritten() const { return m_nRowsWritten; }
    std::uint64_t CsvBytes() const { return m_nOutputBytes; }
    // Asks a running job to stop at its next block boundary and waits for its
    // thread to end; what the destructor does first.
    void StopAndWait();

  protected:
    HWND m_hNotifyWnd;
    CString m_strSrcPath;
    CString m_strCsvPath;
    std::atomic<std::int32_t> m_bRunning{1};
    std::uint32_t m_nRowIndex = 0;
    std::vector<ValueTable> m_valueTables;

  private:
    ConvStatus Convert(platform::File& src, OutputFile& csv);
    // Ends the output with `status`, noting the system's reason of a failed write.
    ConvStatus End(OutputSink& sink, FormatModule& format, ConvStatus status);
    // Moves the output into place or removes it, as the rules say for `status`.
    ConvStatus Finish(ConvStatus status, OutputFile& csv);
    // Reads block `block` piece by piece and hands each piece to `format`
    // through `sink`.
    ConvStatus ConvertBlock(std::uint32_t block, const BlockPlan& plan,
                            const std::vector<WfmChannel>& channels, platform::File& src,
                            std::int64_t& size, SampleCodes& buffers, OutputSink& sink,
                            FormatModule& format);

    const OutputFormat& m_format;
    std::vector<std::size_t> m_records;
    bool m_time = false;
    platform::File m_stream;
    LPARAM m_nJobId;
    OutputRules m_outputRules;
    Writing m_writing = Writing::kOverlapped;
    OutputFailure m_csvFailure;
    platform::OsError m_sourceError;
    bool m_bAllBlocks = false;  // block 100 written
    std::uint64_t m_nRowsWritten = 0;
    std::uint64_t m_nOutputBytes = 0;
    std::uint64_t m_nBytesWritten = 0;  // by the writer, whatever the output
    std::atomic<bool> m_bCsvCreated{false};
    std::atomic<bool> m_bCompleted{false};
    std::unique_ptr<RowWriter> m_rowWriter;  // made from m_valueTables on first use
    OutputFile m_heldOutput;
};

// Sample bytes read at once for one piece of a block, over all channels: a
// block's rows reach the writer in pieces of at most this many rows times
// the channel count (at least one row), so the buffers stay this small
// however many channels share however long a block.
constexpr std::size_t kReadPieceBytes = std::size_t{2} << 20;
