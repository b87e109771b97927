// One output format's module: it makes the format's bytes and never touches
// the output. The conversion job calls Begin once with the capture's header,
// the channel records chosen for output and the shape of the rows, then for
// each block in file order Rows for each piece of it, then End once with how
// the job ended. Each call hands the module's bytes, in output order, to the
// Pieces it is given; the job's sink (conv/job/output_sink.h) composes and
// writes them, cuts the output back on a failure and reports write errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm/wfm_format.h"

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
    // The settings block before the rows, in the formats that have one
    // (CSV). Without it a CSV is a plain table: its heading row and its rows.
    bool settingsBlock = true;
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
};

class FormatModule {
  public:
    virtual ~FormatModule() = default;

    // Hands over what comes before the samples. kConvOk, or the status to
    // end with (kConvFormatLimit when the format cannot hold the capture).
    virtual ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                             const RowShape& shape, Pieces& out) = 0;
    // Hands over the next `rows` rows (no buffer is longer).
    virtual void Rows(const SampleCodes& codes, std::size_t rows, Pieces& out) = 0;
    // The job's end: kConvOk after the last block or a stop, otherwise the
    // failure. Hands over what comes after the samples.
    virtual void End(ConvStatus /*status*/, Pieces& /*out*/) {}
};
