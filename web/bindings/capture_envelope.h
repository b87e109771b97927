// The plot's data: for each channel the lowest and highest volts of every
// pixel column over a range of rows, from the whole capture. Opening reads
// every sample once into a summary (the lowest and highest code of each run
// of kSummaryRows rows); a view of many rows per column is taken from it, a
// closer view from the samples themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm/open_waveform.h"

class CaptureEnvelope {
  public:
    static constexpr std::uint32_t kSummaryRows = 256;

    // kConvOk, or the status OpenWaveform gives, or kConvReadShort when a
    // record runs past the end of the file (as a conversion refuses it,
    // whichever channels it writes) or a read of samples comes back short.
    ConvStatus Open(const std::string& path);

    // A channel's lowest and highest volts over the whole capture, the
    // non-finite ones (and those past a float) left out; both NaN when it has no finite value.
    struct Span {
        double low;
        double high;
    };
    Span VoltSpan(std::size_t channel) const;

    const OpenedWaveform& Waveform() const { return m_waveform; }

    // `columns` pairs (lowest, highest) of volts per channel of `channels`
    // (positions in the records), one after the other, for the rows
    // [first, last); NaN where a column holds no sample of the channel (past
    // its length) or no finite volts.
    std::vector<float> View(double first, double last, std::uint32_t columns,
                            const std::vector<std::size_t>& channels);

  private:
    struct Channel {
        std::array<double, 256> volts;
        std::uint32_t samples = 0;            // readable, within the file
        std::vector<std::uint8_t> low, high;  // per run of kSummaryRows
    };
    bool Summarise(Channel& channel, const WfmChannel& record);
    // Rows [from, to) of a channel's codes, read from the file into
    // m_buffer; false when the read comes back short.
    bool ReadRows(const WfmChannel& record, std::uint32_t from, std::uint32_t to);

    OpenedWaveform m_waveform;
    std::vector<Channel> m_channels;
    std::vector<std::uint8_t> m_buffer;
};
