#include "conv/measure/channel_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "conv/csv/time_text.h"
#include "conv/wfm/code_volts.h"

namespace {

// Codes read at once from the file.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// A sum that carries the low bits each addition loses (Neumaier), so the
// 256 products of a count and a value add up to within a rounding or two
// of the exact sum, whatever their order and sizes.
class CarefulSum {
  public:
    void Add(double x) {
        const double t = m_sum + x;
        m_carry += std::abs(m_sum) >= std::abs(x) ? (m_sum - t) + x : (x - t) + m_sum;
        m_sum = t;
    }
    double Value() const { return m_sum + m_carry; }

  private:
    double m_sum = 0, m_carry = 0;
};

}  // namespace

void CountCodes(std::span<const std::uint8_t> codes, CodeCounts& counts) {
    // Four tables of 32-bit counts: consecutive equal codes (a flat signal)
    // then fall into different tables and do not wait on each other's
    // stores. A table's count stays below 2^32 within one round.
    constexpr std::size_t kRound = std::size_t{1} << 30;
    std::vector<std::uint32_t> tables(4 * 256);
    std::uint32_t* t = tables.data();
    for (std::size_t start = 0; start < codes.size(); start += kRound) {
        const std::size_t n = std::min(kRound, codes.size() - start);
        const std::uint8_t* p = codes.data() + start;
        std::fill(tables.begin(), tables.end(), 0u);
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++t[p[i]];
            ++t[256 + p[i + 1]];
            ++t[512 + p[i + 2]];
            ++t[768 + p[i + 3]];
        }
        for (; i < n; ++i) ++t[p[i]];
        for (std::size_t k = 0; k < 256; ++k)
            counts[k] += std::uint64_t{t[k]} + t[256 + k] + t[512 + k] + t[768 + k];
    }
}

ChannelMeasures LevelMeasures(const CodeCounts& counts, const std::array<double, 256>& volts) {
    ChannelMeasures m;
    double lo = 0, hi = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        if (counts[k] == 0) continue;
        lo = m.samples == 0 ? volts[k] : std::min(lo, volts[k]);
        hi = m.samples == 0 ? volts[k] : std::max(hi, volts[k]);
        m.samples += counts[k];
    }
    if (m.samples == 0) return m;
    m.min = lo;
    m.max = hi;
    m.vpp = hi - lo;
    // The values are scaled by a power of two near the largest, exactly, so
    // neither the sum of values nor that of squares overflows or underflows
    // where the values themselves do not.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    if (largest == 0) {
        m.mean = 0.0;
        m.rms = 0.0;
        return m;
    }
    int exponent = 0;
    if (std::isfinite(largest)) std::frexp(largest, &exponent);
    const double scale = std::ldexp(1.0, exponent);
    CarefulSum sum, squares;
    for (std::size_t k = 0; k < 256; ++k) {
        if (counts[k] == 0) continue;
        const double v = volts[k] / scale;
        const auto n = static_cast<double>(counts[k]);
        sum.Add(n * v);
        squares.Add(n * (v * v));
    }
    const auto n = static_cast<double>(m.samples);
    m.mean = scale * (sum.Value() / n);
    m.rms = scale * std::sqrt(squares.Value() / n);
    return m;
}

RisingCrossings::RisingCrossings(const std::array<double, 256>& volts, double min, double max,
                                 double samplingFrequency)
    : m_volts(volts), m_frequency(samplingFrequency) {
    m_zone.fill(kBetween);
    // Flat, or without sample times: no crossing is ever counted.
    if (!(max > min) || !HasSampleTimes(samplingFrequency)) return;
    m_mid = (min + max) / 2;
    const double low = m_mid - (max - min) / 10;
    for (std::size_t k = 0; k < 256; ++k)
        m_zone[k] = volts[k] >= m_mid ? kHigh : volts[k] <= low ? kLow : kBetween;
}

double RisingCrossings::Time(std::uint64_t row) const {
    return static_cast<double>(row) / m_frequency;
}

double RisingCrossings::CrossingTime(std::uint8_t before, std::uint8_t code,
                                     std::uint64_t row) const {
    const double t0 = Time(row - 1), t1 = Time(row);
    const double v0 = m_volts[before], v1 = m_volts[code];
    return t0 + (m_mid - v0) / (v1 - v0) * (t1 - t0);
}

void RisingCrossings::Take(std::span<const std::uint8_t> codes, std::uint64_t firstRow) {
    const std::uint8_t* p = codes.data();
    const std::size_t n = codes.size();
    if (n == 0) return;
    std::size_t i = 0;
    // Until the first crossing: it needs its time on its own.
    while (m_count == 0 && i < n) {
        if (!m_armed) {
            while (i < n && m_zone[p[i]] != kLow) ++i;
            if (i == n) break;
            m_armed = true;
        }
        // Armed at a sample below m, so the one before the first at or
        // above m is below it.
        while (i < n && m_zone[p[i]] != kHigh) ++i;
        if (i == n) break;
        m_first = m_last = CrossingTime(i == 0 ? m_lastCode : p[i - 1], p[i], firstRow + i);
        m_count = 1;
        m_armed = false;
        ++i;
    }
    // The rest without branches on the samples (a noisy signal crosses every
    // few samples, which no branch predictor guesses): in blocks, counting
    // only, and noting the last block that held a crossing and the state it
    // began in; that block alone is gone through again for its last one.
    constexpr std::size_t kBlock = 64;
    std::uint64_t count = 0;
    std::size_t lastBlock = n;  // none in this piece
    unsigned lastArmed = 0;
    unsigned armed = m_armed ? 1u : 0u;
    for (; i < n; i += kBlock) {
        const std::size_t stop = std::min(n, i + kBlock);
        const std::uint64_t before = count;
        const unsigned armedAtStart = armed;
        for (std::size_t k = i; k < stop; ++k) {
            const unsigned z = m_zone[p[k]];
            const unsigned high = z >> 1;
            count += armed & high;
            armed = (armed & (high ^ 1u)) | (z & 1u);
        }
        if (count != before) {
            lastBlock = i;
            lastArmed = armedAtStart;
        }
    }
    m_armed = armed != 0;
    if (count != 0) {
        m_count += count;
        std::size_t last = lastBlock;
        const std::size_t stop = std::min(n, lastBlock + kBlock);
        for (std::size_t k = lastBlock; k < stop; ++k) {
            const unsigned z = m_zone[p[k]];
            if (lastArmed && (z >> 1)) last = k;
            lastArmed = (lastArmed & ((z >> 1) ^ 1u)) | (z & 1u);
        }
        m_last = CrossingTime(last == 0 ? m_lastCode : p[last - 1], p[last], firstRow + last);
    }
    m_lastCode = p[n - 1];
}

std::optional<double> RisingCrossings::Frequency() const {
    if (m_count < 2) return std::nullopt;
    const double span = m_last - m_first;
    const double f = static_cast<double>(m_count - 1) / span;
    if (!(span > 0) || !std::isfinite(f) || !(f > 0)) return std::nullopt;
    return f;
}

namespace {

void SetFrequency(const RisingCrossings& crossings, ChannelMeasures& m) {
    m.frequency = crossings.Frequency();
    if (m.frequency) m.period = 1 / *m.frequency;
}

}  // namespace

bool MeasureChannel(platform::File& file, const WfmChannel& channel, std::uint32_t first,
                    std::uint32_t end, double samplingFrequency, ChannelMeasures& out) {
    out = {};
    end = std::min(end, channel.dataLength);
    if (first >= end) return true;
    const std::array<double, 256> volts = CodeVolts(channel);
    std::vector<std::uint8_t> piece(std::min<std::size_t>(kPiece, end - first));
    // Reads rows [from, from + n) of the channel into the piece.
    const auto read = [&](std::uint32_t from, std::size_t n) {
        return file.ReadAt(std::uint64_t{channel.dataOffset} + from, piece.data(), n) == n;
    };
    CodeCounts counts{};
    for (std::uint32_t from = first; from < end;) {
        const std::size_t n = std::min<std::size_t>(piece.size(), end - from);
        if (!read(from, n)) return false;
        CountCodes({piece.data(), n}, counts);
        from += static_cast<std::uint32_t>(n);
    }
    out = LevelMeasures(counts, volts);
    if (!(*out.vpp > 0) || !HasSampleTimes(samplingFrequency)) return true;
    RisingCrossings crossings(volts, *out.min, *out.max, samplingFrequency);
    for (std::uint32_t from = first; from < end;) {
        const std::size_t n = std::min<std::size_t>(piece.size(), end - from);
        if (!read(from, n)) return false;
        crossings.Take({piece.data(), n}, from);
        from += static_cast<std::uint32_t>(n);
    }
    SetFrequency(crossings, out);
    return true;
}

ChannelMeasures MeasureCodes(const WfmChannel& channel, std::span<const std::uint8_t> codes,
                             std::uint64_t firstRow, double samplingFrequency) {
    const std::array<double, 256> volts = CodeVolts(channel);
    CodeCounts counts{};
    CountCodes(codes, counts);
    ChannelMeasures m = LevelMeasures(counts, volts);
    if (m.samples == 0 || !(*m.vpp > 0)) return m;
    RisingCrossings crossings(volts, *m.min, *m.max, samplingFrequency);
    crossings.Take(codes, firstRow);
    SetFrequency(crossings, m);
    return m;
}
