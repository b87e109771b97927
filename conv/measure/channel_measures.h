// What an instrument shows in its measurement row, from a channel's sample
// codes over a window of rows: the level quantities from a count of each
// code (the volts of a code are one of 256 doubles, so a count per code is
// all they need), and the frequency from the rising crossings of the middle
// level, which need the codes in order once the levels are known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

struct ChannelMeasures {
    std::uint64_t samples = 0;  // the rows measured
    // Over the exact doubles that the CSV's values round (CodeVolts); none
    // without samples. vpp = max - min, rms = sqrt(mean of v^2).
    std::optional<double> min, max, vpp, mean, rms;
    // From k >= 2 rising crossings at t1 .. tk: (k - 1) / (tk - t1), and its
    // inverse. None for fewer crossings, vpp = 0, or a capture without
    // sample times.
    std::optional<double> frequency, period;
};

// The quantities that may be none, by the names every front end gives them
// (wfm2csv --measure --json, Python, the page), in the order they are shown.
struct MeasuredQuantity {
    const char* name;
    std::optional<double> ChannelMeasures::*value;
};
inline constexpr std::array<MeasuredQuantity, 7> kMeasuredQuantities{{
    {"min", &ChannelMeasures::min},
    {"max", &ChannelMeasures::max},
    {"vpp", &ChannelMeasures::vpp},
    {"mean", &ChannelMeasures::mean},
    {"rms", &ChannelMeasures::rms},
    {"frequency", &ChannelMeasures::frequency},
    {"period", &ChannelMeasures::period},
}};

// How many samples hold each code.
using CodeCounts = std::array<std::uint64_t, 256>;
void CountCodes(std::span<const std::uint8_t> codes, CodeCounts& counts);

// samples, min, max, vpp, mean and rms of the samples `counts` counts, code k
// being `volts[k]`. The frequency and period are left none.
ChannelMeasures LevelMeasures(const CodeCounts& counts, const std::array<double, 256>& volts);

// The rising crossings of the middle level m = (min + max) / 2 with the
// hysteresis h = (max - min) / 10: a crossing counts when the signal has
// been at or below m - h since the last crossing (or the start) and then
// reaches m or more. Its time lies on the line between the last sample below
// m and the first at or above it, at the sample times row / frequency (the
// time column's). The codes come in pieces, in row order.
class RisingCrossings {
  public:
    RisingCrossings(const std::array<double, 256>& volts, double min, double max,
                    double samplingFrequency);

    // The next `codes`, the first being row `firstRow` of the capture.
    void Take(std::span<const std::uint8_t> codes, std::uint64_t firstRow);
    std::uint64_t Count() const { return m_count; }
    // (k - 1) / (tk - t1) for k >= 2 crossings; none otherwise.
    std::optional<double> Frequency() const;

  private:
    // Where each code lies: at or below m - h, between, at or above m; as
    // bits, so the scan can take them apart without comparing.
    enum Zone : std::uint8_t { kBetween = 0, kLow = 1, kHigh = 2 };

    double Time(std::uint64_t row) const;
    // The time where the line from the sample before `row` (code `before`)
    // to `row` (code `code`) meets m.
    double CrossingTime(std::uint8_t before, std::uint8_t code, std::uint64_t row) const;

    std::array<double, 256> m_volts;
    std::array<Zone, 256> m_zone{};
    double m_mid = 0;
    double m_frequency = 0;
    bool m_armed = false;
    std::uint8_t m_lastCode = 0;  // the last code taken
    std::uint64_t m_count = 0;
    double m_first = 0, m_last = 0;  // the first and last crossing's times
};

// Every quantity of rows [first, end) of `channel` (those of them the
// channel holds: a channel may be shorter than the capture), its codes read
// from `file` in pieces, twice: once counted, once for the crossings. False
// when a read came back short.
bool MeasureChannel(platform::File& file, const WfmChannel& channel, std::uint32_t first,
                    std::uint32_t end, double samplingFrequency, ChannelMeasures& out);

// The same for codes in memory, the first being row `firstRow`.
ChannelMeasures MeasureCodes(const WfmChannel& channel, std::span<const std::uint8_t> codes,
                             std::uint64_t firstRow, double samplingFrequency);
