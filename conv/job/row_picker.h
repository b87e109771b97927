// Picks a plan's rows out of the window's rows as the job reads them: every
// Nth row, or each bucket's minimum and maximum per channel. The window's
// rows come in pieces, in order; a bucket may span pieces, so its extremes
// are carried over until its last row has come.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/formats/format_module.h"
#include "conv/wfm/row_choice.h"

class RowPicker {
  public:
    RowPicker(const RowPlan& plan, std::size_t channels);

    // Takes the window's next `rows` rows, the first being row `first` of the
    // capture (a buffer of `in` is shorter where its channel has ended), and
    // puts the rows picked among them in `out` (one buffer per channel,
    // shorter where the channel has ended) and their row numbers in
    // `numbers`, replacing what they held.
    void Take(const SampleCodes& in, std::uint32_t first, std::size_t rows, SampleCodes& out,
              std::vector<std::uint32_t>& numbers);

  private:
    // A channel's extremes in the current bucket, by row number.
    struct Extremes {
        std::uint32_t count = 0;
        std::uint8_t min = 0, max = 0, firstCode = 0, lastCode = 0;
        std::uint32_t minRow = 0, maxRow = 0, firstRow = 0, lastRow = 0;
    };

    void TakeEvery(const SampleCodes& in, std::uint32_t first, std::size_t rows, SampleCodes& out,
                   std::vector<std::uint32_t>& numbers) const;
    void TakePeaks(const SampleCodes& in, std::uint32_t first, std::size_t rows, SampleCodes& out,
                   std::vector<std::uint32_t>& numbers);
    // Notes rows [from, to) of the piece (row `first` at index 0) for each channel.
    void Scan(const SampleCodes& in, std::uint32_t first, std::size_t from, std::size_t to);
    // Hands over the current bucket's two rows and starts the next bucket.
    void EndBucket(SampleCodes& out, std::vector<std::uint32_t>& numbers);

    RowPlan m_plan;
    std::vector<Extremes> m_extremes;  // per channel
    std::uint64_t m_bucket = 0;        // the current bucket
    std::uint32_t m_bucketEnd = 0;     // the row after it
};
