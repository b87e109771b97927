// The transport of a format module's bytes to the job's output: the pieces go
// through a WritePipe, composed and written on its lanes when overlapped.
// When a write or a read fails inside a block, the output is cut back to the
// end of the block before (or of the header), so what stays is every whole
// block written (an exact prefix of the complete output). Cutting frees
// space, so it works on a full disk too. A stream or device that was there
// before is written but never cut.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "conv/conv_status.h"
#include "conv/formats/format_module.h"
#include "conv/job/write_pipe.h"
#include "conv/wfm/wfm_format.h"
#include "platform/file.h"
#include "platform/os_error.h"

class OutputSink final : private Pieces {
  public:
    OutputSink(platform::File& out, Writing writing) : m_out(out), m_pipe(out, writing) {}
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // The output is a stream or device that was there before: never cut back.
    void NeverCut() { m_mayCut = false; }

    // The module's Begin, Rows and End with its bytes sent to the output.
    // kConvOk, or the status to end with: the module's own, or the pipe's
    // failure.
    ConvStatus Begin(FormatModule& format, const WfmHeader& header,
                     const std::vector<WfmChannel>& channels, const RowShape& shape);
    // Returns once every piece of these rows is composed: the codes may then
    // change or go.
    ConvStatus Rows(FormatModule& format, const SampleCodes& codes, std::size_t rows,
                    const RowNumbers& numbers);
    // The job's end: kConvOk after the last block or a stop, otherwise the
    // failure. Waits until everything is written; a write that failed
    // meanwhile ends a job that was about to succeed. Returns the status to
    // report.
    ConvStatus End(FormatModule& format, ConvStatus status);

    // What is written so far is whole: the job calls it after Begin and after
    // each block. A failure later cuts the output back to here.
    void MarkWhole() {
        m_pipe.AfterWritten([this] { m_marked = m_pipe.Written(); });
    }
    // Runs `marker` once every byte handed over before it is written: the
    // job posts a block's progress that way.
    void AfterWritten(std::function<void()> marker) { m_pipe.AfterWritten(std::move(marker)); }
    // After End with kConvWriteFailed: the system's reason, taken on the
    // thread that wrote.
    platform::OsError WriteError() const { return m_pipe.Error(); }
    // The bytes written to the output; after End, all of them.
    std::uint64_t Written() const { return m_pipe.Written(); }

  private:
    void Compose(std::size_t bytes, Composition composition) override {
        m_pipe.Compose(bytes, std::move(composition));
    }
    bool Put(const void* bytes, std::size_t n) override { return m_pipe.Put(bytes, n); }
    void Settle() override { m_pipe.Settle(); }

    platform::File& m_out;
    std::uint64_t m_marked = 0;  // the bytes written when MarkWhole's marker ran
    bool m_mayCut = true;
    WritePipe m_pipe;  // last: its thread ends before the members it uses go
};
