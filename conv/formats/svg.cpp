// SVG: a picture of the capture, one panel per channel. Each panel draws the
// channel's min/max envelope per pixel column over the whole capture, so a
// channel of 100 M samples is a few thousand line segments, with a time axis
// in seconds (over the window, when rows are chosen) and a volt axis over the
// codes' full range, both with ticks at
// 1, 2 or 5 times a power of ten, and a title with the channel's name, scale
// and coupling. The rows pass once; memory is two bytes per column and
// channel; the document is written whole at the end.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conv/csv/csv_header.h"
#include "conv/csv/engineering_text.h"
#include "conv/csv/time_text.h"
#include "conv/csv/value_table.h"
#include "conv/float_text.h"
#include "conv/formats/registry.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/code_volts.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kLeft = 90;                            // room for the volt labels
constexpr int kRight = 40;                           // room for the last time label
constexpr int kPlotWidth = kWidth - kLeft - kRight;  // one column per pixel
constexpr int kTop = 44;                             // the capture's title line
constexpr int kTitle = 26;                           // a panel's title line, above its plot
constexpr int kPlotHeight = 180;
constexpr int kAxis = 38;  // the time labels under a plot
constexpr int kPanel = kTitle + kPlotHeight + kAxis;
// More panels would make a picture nobody reads; -C picks a few.
constexpr std::size_t kMaxPanels = 64;

constexpr const char* kDot = "  \xC2\xB7  ";  // between the parts of a title
constexpr const char* kColours[] = {"#c9a000", "#0098c0", "#c2187e", "#2156d1"};

std::string Num(double v) {
    return ShortestText(v);
}

// Pixel coordinates with one decimal: enough for any screen, and short.
std::string Px(double v) {
    return FixedText(std::round(v * 10) / 10, 1);
}

// A number for a label: at most four significant digits, no trailing zeros.
std::string Label(double v) {
    if (std::fabs(v) < 1e-12) v = 0;  // a tick at zero, whatever the rounding left
    return GeneralText(v, 4);
}

// The prefix of a label of four digits, µ written as such.
SiPrefix PrefixFor(double magnitude) {
    return SiPrefixFor(magnitude, 4, MicroSign::kUtf8);
}

// Label's number (a tick's rule for zero included) in engineering units.
std::string WithUnit(double v, const char* unit) {
    if (!std::isfinite(v) || v == 0) return Label(v) + " " + unit;
    const SiPrefix p = PrefixFor(std::fabs(v));
    return Label(v / p.scale) + " " + p.name + unit;
}

// Ticks at 1, 2 or 5 times a power of ten, five to ten of them over [lo, hi].
struct Ticks {
    double step = 0;
    std::int64_t first = 0, last = -1;  // tick k is at k * step
};

Ticks TicksFor(double lo, double hi) {
    Ticks t;
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) return t;
    const double raw = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / power;
    t.step = (m < 1.5 ? 1 : m < 3 ? 2 : m < 7 ? 5 : 10) * power;
    // Ticks far from zero against their step (a huge offset and a tiny
    // scale) would not fit the tick counter; such an axis goes unlabelled.
    if (!(std::fabs(lo / t.step) < 1e15 && std::fabs(hi / t.step) < 1e15)) return Ticks{};
    t.first = static_cast<std::int64_t>(std::ceil(lo / t.step - 1e-9));
    t.last = static_cast<std::int64_t>(std::floor(hi / t.step + 1e-9));
    return t;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

class SvgModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        if (channels.size() > kMaxPanels) return kConvFormatLimit;
        m_header = header;
        m_channels = channels;
        // The picture spans the window; rows picked from it stand at their
        // own places.
        m_rows = shape.WindowRows();
        m_first = shape.WindowFirst();
        m_columns = static_cast<std::size_t>(std::min<std::uint64_t>(kPlotWidth, m_rows));
        // Empty columns hold min 255 and max 0.
        m_min.assign(channels.size(), std::vector<std::uint8_t>(m_columns, 255));
        m_max.assign(channels.size(), std::vector<std::uint8_t>(m_columns, 0));
        const std::string head = Head();
        out.Put(head.data(), head.size());
        return kConvOk;
    }

    void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
              Pieces&) override {
        if (numbers.list) {
            for (std::size_t j = 0; j < codes.size(); ++j) {
                const std::size_t have = std::min(rows, codes[j].size());
                for (std::size_t r = 0; r < have; ++r) {
                    const std::size_t c = Column(numbers.At(r) - m_first);
                    m_min[j][c] = std::min(m_min[j][c], codes[j][r]);
                    m_max[j][c] = std::max(m_max[j][c], codes[j][r]);
                }
            }
            return;
        }
        const std::uint64_t at = numbers.first - m_first;  // the window's row of the piece
        for (std::size_t j = 0; j < codes.size(); ++j) {
            const std::size_t have = std::min(rows, codes[j].size());
            std::size_t r = 0;
            while (r < have) {
                // The rows of this column, scanned at once.
                const std::uint64_t row = at + r;
                const std::size_t c = Column(row);
                const std::uint64_t next = FirstRow(c + 1);
                const std::size_t end =
                    static_cast<std::size_t>(std::min<std::uint64_t>(have, next - at));
                const auto [lo, hi] =
                    std::minmax_element(codes[j].begin() + r, codes[j].begin() + end);
                m_min[j][c] = std::min(m_min[j][c], *lo);
                m_max[j][c] = std::max(m_max[j][c], *hi);
                r = end;
            }
        }
    }

    ConvStatus End(ConvStatus status, Pieces& out) override {
        // The panels only for the whole capture: a failed job's picture
        // would show less than there is.
        if (status == kConvOk) WritePanels(out);
        return kConvOk;
    }

  private:
    std::size_t Column(std::uint64_t row) const {
        return static_cast<std::size_t>(row * m_columns / m_rows);
    }
    // The first row of column `c`: the least row whose column is c.
    std::uint64_t FirstRow(std::size_t c) const {
        return (static_cast<std::uint64_t>(c) * m_rows + m_columns - 1) / m_columns;
    }

    bool HasTime() const { return HasSampleTimes(m_header.samplingFrequency); }
    // Seconds from the first sample to the end of the last.
    double Duration() const { return static_cast<double>(m_rows) / m_header.samplingFrequency; }
    // Seconds of the window's first sample (0 for the whole capture).
    double Start() const { return static_cast<double>(m_first) / m_header.samplingFrequency; }

    // Everything before the panels, which the size of the picture and the
    // capture's settings decide.
    std::string Head() const {
        const int height = kTop + static_cast<int>(m_channels.size()) * kPanel + 10;
        std::string rateUnit;
        const double rate = FormatSampleRate(m_header.samplingFrequency, rateUnit);
        std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        doc += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
               "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
               std::to_string(kWidth) + " " + std::to_string(height) +
               "\" font-family=\"sans-serif\" font-size=\"12\">\n";
        doc += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        doc += "<text x=\"" + std::to_string(kLeft) + "\" y=\"26\" font-size=\"15\">" +
               std::to_string(m_rows) + " samples at " + Num(rate) + " " + rateUnit;
        if (HasTime()) doc += ", " + WithUnit(Duration(), "s");
        doc += "</text>\n";
        return doc;
    }

    // Stops at a failed write: the output ends there.
    void WritePanels(Pieces& out) const {
        for (std::size_t j = 0; j < m_channels.size(); ++j) {
            const std::string panel = Panel(j, kTop + static_cast<int>(j) * kPanel);
            if (!out.Put(panel.data(), panel.size())) return;
        }
        const std::string end = "</svg>\n";
        out.Put(end.data(), end.size());
    }

    std::string Panel(std::size_t j, int y0) const {
        const WfmChannel& ch = m_channels[j];
        const std::array<double, 256> volts = CodeVolts(ch);
        double top = std::max(volts[0], volts[255]);
        double bottom = std::min(volts[0], volts[255]);
        if (!(top > bottom) || !std::isfinite(top - bottom)) {
            // A scale of 0 (or worse): one volt either side of its value.
            const double mid = std::isfinite(volts[0]) ? volts[0] : 0;
            top = mid + 1;
            bottom = mid - 1;
        }
        const double plotTop = y0 + kTitle;
        const double plotBottom = plotTop + kPlotHeight;
        const auto y = [&](double v) { return plotTop + (top - v) / (top - bottom) * kPlotHeight; };
        const std::string colour = kColours[static_cast<std::uint32_t>(ch.channelIndex) % 4];
        const std::string name = ChannelName(ch);
        const char* coupling = CoupleModeWord(ch.coupleMode);

        std::string s = "<g class=\"panel\" data-channel=\"" + name + "\" data-volts-top=\"" +
                        Num(top) + "\" data-volts-bottom=\"" + Num(bottom) + "\" data-y-top=\"" +
                        Num(plotTop) + "\" data-y-bottom=\"" + Num(plotBottom) + "\">\n";
        s += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(y0 + 18) +
             "\" font-size=\"14\"><tspan fill=\"" + colour + "\" font-weight=\"bold\">" + name +
             "</tspan>" + kDot + Escaped(WithUnit(ch.verticalDivision, "V/div")) + kDot +
             "offset " + Escaped(WithUnit(ch.verticalOffset, "V")) + kDot +
             Escaped(coupling ? coupling : "coupling " + std::to_string(ch.coupleMode)) +
             "</text>\n";
        s += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + Px(plotTop) + "\" width=\"" +
             std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kPlotHeight) +
             "\" fill=\"#fbfbfb\" stroke=\"#888888\"/>\n";
        s += VoltAxis(top, bottom, y);
        s += TimeAxis(plotTop, plotBottom);
        s += Envelope(j, volts, y, colour);
        s += "</g>\n";
        return s;
    }

    template <class Y>
    std::string VoltAxis(double top, double bottom, const Y& y) const {
        const Ticks t = TicksFor(bottom, top);
        const SiPrefix p = PrefixFor(std::max(std::fabs(top), std::fabs(bottom)));
        std::string s;
        for (std::int64_t k = t.first; k <= t.last; ++k) {
            const double v = static_cast<double>(k) * t.step;
            const std::string at = Px(y(v));
            s += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
                 std::to_string(kLeft + kPlotWidth) + "\" y1=\"" + at + "\" y2=\"" + at +
                 "\" stroke=\"" + (k == 0 ? "#b0b0b0" : "#e4e4e4") + "\"/>\n";
            s += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + at +
                 "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Label(v / p.scale) + " " +
                 p.name + "V</text>\n";
        }
        return s;
    }

    std::string TimeAxis(double plotTop, double plotBottom) const {
        // Seconds when the sampling frequency gives them, else sample numbers,
        // over the window (from 0 for the whole capture).
        const double start = HasTime() ? Start() : static_cast<double>(m_first);
        const double end = start + (HasTime() ? Duration() : static_cast<double>(m_rows));
        const Ticks t = TicksFor(start, end);
        const SiPrefix p = HasTime() ? PrefixFor(end) : SiPrefix{1, ""};
        const char* unit = HasTime() ? "s" : "";
        std::string s;
        for (std::int64_t k = t.first; k <= t.last; ++k) {
            const double v = static_cast<double>(k) * t.step;
            const std::string at = Px(kLeft + (v - start) / (end - start) * kPlotWidth);
            s += "<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" + Px(plotTop) + "\" y2=\"" +
                 Px(plotBottom) + "\" stroke=\"#e4e4e4\"/>\n";
            s += "<text x=\"" + at + "\" y=\"" + Px(plotBottom + 16) +
                 "\" text-anchor=\"middle\">" + Label(v / p.scale) + (HasTime() ? " " : "") +
                 p.name + unit + "</text>\n";
        }
        s += "<text x=\"" + std::to_string(kLeft + kPlotWidth) + "\" y=\"" + Px(plotBottom + 32) +
             "\" text-anchor=\"end\" fill=\"#555555\">" + (HasTime() ? "time" : "sample") +
             "</text>\n";
        return s;
    }

    // One stroke through each column's extremes, the nearer one first (after
    // "M", further points are lines to them).
    template <class Y>
    std::string Envelope(std::size_t j, const std::array<double, 256>& volts, const Y& y,
                         const std::string& colour) const {
        std::string d;
        d.reserve(m_columns * 26);
        double last = 0;
        for (std::size_t c = 0; c < m_columns; ++c) {
            if (m_min[j][c] > m_max[j][c]) continue;  // past the channel's end
            double a = y(volts[m_max[j][c]]);
            double b = y(volts[m_min[j][c]]);
            if (!std::isfinite(a) || !std::isfinite(b)) continue;
            if (!d.empty() && std::fabs(b - last) < std::fabs(a - last)) std::swap(a, b);
            const std::string x = Px(kLeft + (static_cast<double>(c) + 0.5) * kPlotWidth /
                                                 static_cast<double>(m_columns));
            d += (d.empty() ? "M" : " ") + x + "," + Px(a) + " " + x + "," + Px(b);
            last = b;
        }
        if (d.empty()) return {};
        return "<path class=\"envelope\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1\" stroke-linejoin=\"round\" d=\"" + d + "\"/>\n";
    }

    WfmHeader m_header{};
    std::vector<WfmChannel> m_channels;
    std::uint64_t m_rows = 0;
    std::size_t m_columns = 0;
    std::uint64_t m_first = 0;                            // the window's first row
    std::vector<std::vector<std::uint8_t>> m_min, m_max;  // per channel and column
};

}  // namespace

extern const OutputFormat kSvgFormat = {
    .id = "svg",
    .extension = ".svg",
    .description = "SVG picture: one panel per channel, its min/max envelope over time in volts",
    .timeColumn = false,
    .samples = true,
    .limit = "takes at most 64 channels",
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<SvgModule>(); },
};
