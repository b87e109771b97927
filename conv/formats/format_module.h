// One output format's writer. The conversion job calls Begin once with the
// capture's header, the channel records chosen for output and the shape of
// the rows, then for each block in file order Rows for each piece of it, with
// MarkWhole after Begin and after each block, then End once with how the job
// ended. The writer owns every byte of the output and writes them to the
// file it was made with, on two threads of its own when made overlapped; the
// job creates and closes that file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "conv/job/conv_status.h"
#include "conv/job/write_pipe.h"
#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

// Sample codes of the rows in hand: one buffer per chosen channel record, in
// output order; byte r of every buffer belongs to the same row. A buffer is
// shorter, or empty, where its channel has no more samples.
using SampleCodes = std::vector<std::vector<std::uint8_t>>;

// The rows an output holds, whichever channels it is given.
struct RowShape {
    // Rows of the whole capture: its longest channel, chosen or not, so that
    // the output of a few channels is the whole output without the others.
    std::uint64_t rows = 0;
    // The sample time n / samplingFrequency as a column of its own, in the
    // formats that have one (OutputFormat::timeColumn). The job checks that
    // the frequency is a positive finite number before it asks for one.
    bool time = false;
};

class OutputWriter {
  public:
    virtual ~OutputWriter() = default;

    // Writes what comes before the samples. kConvOk, or the status to end with.
    virtual ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                             const RowShape& shape) = 0;
    // False when the format holds no samples: the job then reads none.
    virtual bool TakesSamples() const { return true; }
    // Writes the next `rows` rows (no buffer is longer). kConvOk, or the
    // status to end with.
    virtual ConvStatus Rows(const SampleCodes& codes, std::size_t rows) = 0;
    // What is written so far is whole: the job calls it after Begin and after
    // each block. A failure later cuts the output back to here.
    virtual void MarkWhole() {}
    // Runs `marker` once every byte handed over before it is written: the
    // job posts a block's progress that way.
    virtual void AfterWritten(std::function<void()> marker) { marker(); }
    // The output is a stream or device that was there before: it is written
    // but never cut back.
    virtual void NeverCut() {}
    // After End with kConvWriteFailed: the system's reason.
    virtual platform::OsError WriteError() const { return {}; }
    // After End: the bytes written to the output.
    virtual std::uint64_t Written() const { return 0; }
    // The job's end: kConvOk after the last block or a stop, otherwise the
    // failure. Returns the status to report.
    virtual ConvStatus End(ConvStatus status) = 0;
};

// The shared part of writers that append to one file: their bytes go through
// a WritePipe, and when a write or a read fails inside a block, the file is
// cut back to the end of the block before (or of the header), so what stays
// is every whole block written (an exact prefix of the complete output).
// Cutting frees space, so it works on a full disk too.
class FileOutputWriter : public OutputWriter {
  public:
    FileOutputWriter(platform::File& out, Writing writing) : m_out(out), m_pipe(out, writing) {}
    void MarkWhole() override {
        m_pipe.AfterWritten([this] { m_marked = m_pipe.Written(); });
    }
    void AfterWritten(std::function<void()> marker) override {
        m_pipe.AfterWritten(std::move(marker));
    }
    void NeverCut() override { m_mayCut = false; }
    ConvStatus End(ConvStatus status) override {
        // Everything sent is written first; a write that failed meanwhile
        // ends a job that was about to succeed.
        const ConvStatus written = m_pipe.Drain();
        if (written == kConvInternalError || (status == kConvOk && written != kConvOk))
            status = written;
        const bool failed = status == kConvWriteFailed || status == kConvReadShort;
        if (m_mayCut && failed && (m_pipe.Written() != m_marked || status == kConvWriteFailed))
            m_out.Truncate(m_marked);
        return status;
    }
    platform::OsError WriteError() const override { return m_pipe.Error(); }
    std::uint64_t Written() const override { return m_pipe.Written(); }

  protected:
    // Writes one whole piece; false when a write failed or was short.
    bool Put(const void* bytes, std::size_t n) { return m_pipe.Put(bytes, n); }
    WritePipe& Pipe() { return m_pipe; }
    // The status a failure of the pipe ends the job with.
    ConvStatus PipeFailure() const {
        const ConvStatus status = m_pipe.Status();
        return status == kConvOk ? kConvWriteFailed : status;
    }

  private:
    platform::File& m_out;
    std::uint64_t m_marked = 0;  // the bytes written when MarkWhole's marker ran
    bool m_mayCut = true;
    WritePipe m_pipe;  // last: its thread ends before the members it uses go
};
