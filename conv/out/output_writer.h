// One output format's writer. The conversion job calls Begin once with the
// capture's header, the channel records chosen for output and the shape of
// the rows, then for each block in file order Rows for each piece of it, with
// MarkWhole after Begin and after each block, then End once with how the job
// ended. The writer owns
// every byte of the output and writes them to the file it was made with; the
// job creates and closes that file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm_format.h"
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
    // The output is a stream or device that was there before: it is written
    // but never cut back.
    virtual void NeverCut() {}
    // The job's end: kConvOk after the last block or a stop, otherwise the
    // failure. Returns the status to report.
    virtual ConvStatus End(ConvStatus status) = 0;
};

// The shared part of writers that append to one file: counts the bytes
// written whole, and when a write or a read fails inside a block, cuts the
// file back to the end of the block before (or of the header), so what stays is every whole
// block written (an exact prefix of the complete output). Cutting frees space,
// so it works on a full disk too.
class FileOutputWriter : public OutputWriter {
  public:
    explicit FileOutputWriter(platform::File& out) : m_out(out) {}
    void MarkWhole() override { m_marked = m_whole; }
    void NeverCut() override { m_mayCut = false; }
    ConvStatus End(ConvStatus status) override {
        const bool failed = status == kConvWriteFailed || status == kConvReadShort;
        if (m_mayCut && failed && (m_whole != m_marked || status == kConvWriteFailed))
            m_out.Truncate(m_marked);
        return status;
    }

  protected:
    // Writes one whole piece; false when the write failed or was short.
    bool Put(const void* bytes, std::size_t n) {
        if (n != 0 && m_out.Write(bytes, n) != n) return false;
        m_whole += n;
        return true;
    }
    platform::File& Out() { return m_out; }
    std::uint64_t& WholeBytes() { return m_whole; }

  private:
    platform::File& m_out;
    std::uint64_t m_whole = 0;
    std::uint64_t m_marked = 0;  // the bytes MarkWhole last saw
    bool m_mayCut = true;
};
