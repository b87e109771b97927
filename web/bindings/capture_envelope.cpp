#include "web/bindings/capture_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "conv/wfm/code_volts.h"

namespace {

// Volts the plot can draw: finite, and within a float (the view's type).
bool Drawable(double v) {
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

constexpr std::size_t kReadBytes = std::size_t{1} << 21;

void Widen(const std::uint8_t* codes, std::size_t n, std::uint8_t& low, std::uint8_t& high) {
    // Locals: the codes may not alias them, so the loop stays in registers,
    // and the browser's build (-msimd128) vectorises it: 16 codes a step
    // with u8x16 min and max, the last few one at a time.
    std::uint8_t lo = low, hi = high;
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, codes[i]);
        hi = std::max(hi, codes[i]);
    }
    low = lo;
    high = hi;
}

}  // namespace

ConvStatus CaptureEnvelope::Open(const std::string& path) {
    return OpenWith(path, false);
}

ConvStatus CaptureEnvelope::OpenCoarse(const std::string& path) {
    return OpenWith(path, true);
}

ConvStatus CaptureEnvelope::Refine() {
    for (std::size_t c = 0; c < m_channels.size(); ++c) {
        Channel& channel = m_channels[c];
        if (!channel.coarse) continue;
        if (!Summarise(channel, m_waveform.channels[c])) return kConvReadShort;
        channel.coarse = false;
    }
    m_coarse = false;
    return kConvOk;
}

ConvStatus CaptureEnvelope::OpenWith(const std::string& path, bool coarse) {
    m_coarse = false;
    m_waveform = OpenWaveform(path);
    if (m_waveform.status != kConvOk) return m_waveform.status;
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(m_waveform.size, 0));
    for (const WfmChannel& record : m_waveform.channels)
        if (RunsPastEnd(record, size)) return kConvReadShort;
    m_buffer.resize(kReadBytes);
    m_channels.clear();
    const auto count =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, m_waveform.channels.size()));
    const std::uint32_t blocks = std::max(kCoarseLeast, kCoarseReads / count);
    for (const WfmChannel& record : m_waveform.channels) {
        Channel channel;
        channel.volts = CodeVolts(record);
        channel.samples = record.dataLength;
        const std::uint64_t runs =
            (std::uint64_t{channel.samples} + kSummaryRows - 1) / kSummaryRows;
        const bool few = runs < std::uint64_t{4} * blocks * kCoarseBlockRuns;
        if (!(coarse && !few ? SummariseCoarse(channel, record, blocks)
                             : Summarise(channel, record)))
            return kConvReadShort;
        m_coarse = m_coarse || channel.coarse;
        m_channels.push_back(std::move(channel));
    }
    return kConvOk;
}

bool CaptureEnvelope::Summarise(Channel& channel, const WfmChannel& record) {
    const auto runs = static_cast<std::uint32_t>(
        (std::uint64_t{channel.samples} + kSummaryRows - 1) / kSummaryRows);
    channel.low.assign(runs, 255);
    channel.high.assign(runs, 0);
    for (std::uint32_t done = 0; done < channel.samples;) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadBytes, channel.samples - done));
        if (m_waveform.file.ReadAt(std::uint64_t{record.dataOffset} + done, m_buffer.data(), n) !=
            n)
            return false;
        // Pieces are whole runs (kReadBytes is a multiple of kSummaryRows).
        for (std::uint32_t at = 0; at < n; at += kSummaryRows) {
            const std::uint32_t run = (done + at) / kSummaryRows;
            Widen(m_buffer.data() + at, std::min(kSummaryRows, n - at), channel.low[run],
                  channel.high[run]);
        }
        done += n;
    }
    return true;
}

bool CaptureEnvelope::SummariseCoarse(Channel& channel, const WfmChannel& record,
                                      std::uint32_t blocks) {
    const auto runs = static_cast<std::uint32_t>(
        (std::uint64_t{channel.samples} + kSummaryRows - 1) / kSummaryRows);
    channel.low.assign(runs, 255);
    channel.high.assign(runs, 0);
    channel.coarse = true;
    const std::uint32_t blockRows = kCoarseBlockRuns * kSummaryRows;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        // Block b reads the runs from `first` and stands for those up to the next block's.
        const auto first = static_cast<std::uint32_t>(std::uint64_t{runs} * b / blocks);
        const auto next = static_cast<std::uint32_t>(std::uint64_t{runs} * (b + 1) / blocks);
        const std::uint64_t from = std::uint64_t{first} * kSummaryRows;
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(blockRows, channel.samples - from));
        if (m_waveform.file.ReadAt(std::uint64_t{record.dataOffset} + from, m_buffer.data(), n) !=
            n)
            return false;
        std::uint8_t low = 255, high = 0;
        Widen(m_buffer.data(), n, low, high);
        for (std::uint32_t r = first; r < next; ++r) {
            channel.low[r] = low;
            channel.high[r] = high;
        }
    }
    return true;
}

bool CaptureEnvelope::ReadRows(const WfmChannel& record, std::uint32_t from, std::uint32_t to) {
    m_buffer.resize(std::max<std::size_t>(to - from, kReadBytes));
    for (std::uint32_t at = from; at < to;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadBytes, to - at));
        if (m_waveform.file.ReadAt(std::uint64_t{record.dataOffset} + at,
                                   m_buffer.data() + (at - from), n) != n)
            return false;
        at += n;
    }
    return true;
}

double CaptureEnvelope::SampleVolts(std::size_t c, std::uint32_t row) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (c >= m_channels.size() || row >= m_channels[c].samples) return none;
    std::uint8_t code = 0;
    if (m_waveform.file.ReadAt(std::uint64_t{m_waveform.channels[c].dataOffset} + row, &code, 1) !=
        1)
        return none;
    const double v = m_channels[c].volts[code];
    return std::isfinite(v) ? v : none;
}

CaptureEnvelope::Span CaptureEnvelope::VoltSpan(std::size_t c) const {
    const double none = std::numeric_limits<double>::quiet_NaN();
    Span span{none, none};
    const Channel& channel = m_channels.at(c);
    if (channel.low.empty()) return span;
    const std::uint8_t lowest = *std::min_element(channel.low.begin(), channel.low.end());
    const std::uint8_t highest = *std::max_element(channel.high.begin(), channel.high.end());
    for (int code = lowest; code <= highest; ++code) {
        const double v = channel.volts[static_cast<std::size_t>(code)];
        if (!Drawable(v)) continue;
        span.low = std::isnan(span.low) ? v : std::min(span.low, v);
        span.high = std::isnan(span.high) ? v : std::max(span.high, v);
    }
    return span;
}

std::vector<float> CaptureEnvelope::View(double first, double last, std::uint32_t columns,
                                         const std::vector<std::size_t>& channels) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> out(channels.size() * columns * 2, none);
    if (columns == 0 || !(last > first)) return out;
    const double perColumn = (last - first) / columns;
    // Far out, a column covers many runs: the summary is exact to a run.
    const bool fromSummary = perColumn >= 4.0 * kSummaryRows;
    for (std::size_t place = 0; place < channels.size(); ++place) {
        const std::size_t c = channels[place];
        if (c >= m_channels.size()) continue;
        const Channel& channel = m_channels[c];
        // Close in, the view's rows are read at once (at most a few MB).
        const auto start =
            static_cast<std::uint32_t>(std::clamp(std::floor(first), 0.0, double(channel.samples)));
        const auto stop =
            static_cast<std::uint32_t>(std::clamp(std::ceil(last), 0.0, double(channel.samples)));
        if (!fromSummary && !ReadRows(m_waveform.channels[c], start, stop)) continue;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const double a = std::max(0.0, std::floor(first + perColumn * x));
            const double b = std::ceil(first + perColumn * (x + 1));
            if (a >= channel.samples || b <= a) continue;
            const auto from = static_cast<std::uint32_t>(a);
            const auto to = static_cast<std::uint32_t>(std::min<double>(b, channel.samples));
            std::uint8_t low = 255, high = 0;
            if (fromSummary) {
                const std::uint32_t runEnd = (to + kSummaryRows - 1) / kSummaryRows;
                for (std::uint32_t r = from / kSummaryRows; r < runEnd; ++r) {
                    low = std::min(low, channel.low[r]);
                    high = std::max(high, channel.high[r]);
                }
            } else {
                const std::uint32_t end = std::min(to, stop);
                if (end > from) Widen(m_buffer.data() + (from - start), end - from, low, high);
            }
            if (low > high) continue;
            const double v1 = channel.volts[low], v2 = channel.volts[high];
            if (!Drawable(v1) || !Drawable(v2)) continue;
            float* cell = &out[(place * columns + x) * 2];
            cell[0] = static_cast<float>(std::min(v1, v2));
            cell[1] = static_cast<float>(std::max(v1, v2));
        }
    }
    return out;
}
