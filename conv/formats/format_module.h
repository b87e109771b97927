// One output format's module: it makes the format's bytes and never touches
// the output. The conversion job calls Begin once with the capture's header,
// the channel records chosen for output and the shape of the rows, then for
// each block in file order Rows for each piece of it (the rows chosen, with
// their numbers in the capture), then End once with how
// the job ended. Each call hands the module's bytes, in output order, to the
// Pieces it is given; the job's sink (conv/job/output_sink.h) composes and
// writes them, cuts the output back on a failure and reports write errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm/row_choice.h"
#include "conv/wfm/wfm_format.h"

// Sample codes of the rows in hand: one buffer per chosen channel record, in
// output order; byte r of every buffer belongs to the same row. A buffer is
// shorter, or empty, where its channel has no more samples.
using SampleCodes = std::vector<std::vector<std::uint8_t>>;

// The capture's row numbers of the rows in hand: consecutive from `first`
// unless `list` gives each row's own (rows picked from a window).
struct RowNumbers {
    std::uint64_t first = 0;
    const std::vector<std::uint32_t>* list = nullptr;

    std::uint64_t At(std::size_t r) const { return list ? (*list)[r] : first + r; }
};

// The rows an output holds, whichever channels it is given.
struct RowShape {
    // The rows the output holds. Of the whole capture, its longest channel,
    // chosen or not, so that the output of a few channels is the whole
    // output without the others; with a choice of rows, plan.rows.
    std::uint64_t rows = 0;
    // The sample time n / samplingFrequency as a column of its own, in the
    // formats that have one (OutputFormat::timeColumn). The job checks that
    // the frequency is a positive finite number before it asks for one.
    bool time = false;
    // The settings block before the rows, in the formats that have one
    // (CSV). Without it a CSV is a plain table: its heading row and its rows.
    bool settingsBlock = true;
    // Which of the capture's rows they are: the window they come from and
    // how they are picked from it (plan.chosen is false for the whole
    // capture). Each piece's RowNumbers name the rows themselves.
    RowPlan plan = {};

    // The window's rows: the capture's rows when none were chosen.
    std::uint64_t WindowRows() const { return plan.chosen ? plan.WindowRows() : rows; }
    std::uint64_t WindowFirst() const { return plan.chosen ? plan.first : 0; }
};

// Where a module's bytes go, in the order they are handed over.
class Pieces {
  public:
    // Composes a piece into `out`, which holds the bytes the piece was handed
    // over with, and returns the bytes it composed.
    using Composition = std::function<std::size_t(char* out)>;

    virtual ~Pieces() = default;
    // Hands over the next piece, at most `bytes` long. The composition may
    // run later, on another thread, at the same time as the compositions
    // around it: it reads only what stays as it is until the module's call
    // returns (the sample codes, the module's const state) and is told
    // explicitly where in the output its piece starts.
    virtual void Compose(std::size_t bytes, Composition composition) = 0;
    // Copies `n` bytes and hands them over as a piece: for the few bytes of
    // headers and ends. False once the output has failed: what follows is
    // not written.
    virtual bool Put(const void* bytes, std::size_t n) = 0;
    // Waits until every piece handed over so far is composed: a module that
    // hands over many pieces in one call bounds the memory they hold so.
    virtual void Settle() {}
};

// Reads `n` bytes of the waveform file at `position` into `out` and returns
// the bytes read (fewer at the file's end or on a failure).
using SourceRead =
    std::function<std::size_t(std::uint64_t position, std::uint8_t* out, std::size_t n)>;

class FormatModule {
  public:
    virtual ~FormatModule() = default;

    // Before Begin, when the waveform file can be read again while the job
    // runs: a module that needs a channel's samples after their block (a
    // column-major format) reads them again (each channel's at its
    // WfmChannel::dataOffset) instead of keeping them. `read` lasts until
    // End returns.
    virtual void ReadSource(SourceRead /*read*/) {}

    // Hands over what comes before the samples. kConvOk, or the status to
    // end with (kConvFormatLimit when the format cannot hold the capture).
    virtual ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                             const RowShape& shape, Pieces& out) = 0;
    // Hands over the next `rows` rows (no buffer is longer), whose row
    // numbers in the capture `numbers` gives (Num, the sample times).
    virtual void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
                      Pieces& out) = 0;
    // The job's end: kConvOk after the last block or a stop, otherwise the
    // failure. Hands over what comes after the samples. Returns kConvOk, or
    // the status to end with (kConvReadShort when samples read again fall
    // short).
    virtual ConvStatus End(ConvStatus /*status*/, Pieces& /*out*/) { return kConvOk; }
};
