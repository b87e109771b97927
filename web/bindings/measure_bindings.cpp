// The page's measurement table: the core's measurements of every channel of
// a capture over rows [first, end) of it, as the worker hands them to the
// page. A binding block of its own, beside the plot's and the conversion's.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "conv/job/outcome.h"
#include "conv/measure/capture_measures.h"
#include "conv/wfm/open_waveform.h"

using emscripten::val;

namespace {

val Number(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? val(*value) : val::null();
}

// {status, first, end, channels: [{channel, samples, min, ..., period}]}: the
// rows are those of [first, end) within the capture; status and reason
// when the file cannot be read.
val Measure(const std::string& path, double first, double end) {
    OpenedWaveform w = OpenWaveform(path);
    val out = val::object();
    const auto refuse = [&out](ConvStatus status) {
        out.set("status", static_cast<int>(status));
        out.set("reason", std::string(OutcomeFor(status).reason));
        return out;
    };
    if (w.status != kConvOk) return refuse(w.status);
    const double rows = w.rows;
    const auto from = static_cast<std::uint32_t>(std::clamp(std::floor(first), 0.0, rows));
    const auto to = static_cast<std::uint32_t>(std::clamp(std::ceil(end), 0.0, rows));
    std::vector<std::size_t> records(w.channels.size());
    for (std::size_t j = 0; j < records.size(); ++j) records[j] = j;
    std::vector<NamedMeasures> measured;
    const ConvStatus status =
        MeasureCapture(w.file, w.header, w.channels, records, from, to, measured);
    if (status != kConvOk) return refuse(status);
    out.set("status", 0);
    out.set("first", from);
    out.set("end", to);
    val channels = val::array();
    for (const NamedMeasures& n : measured) {
        const ChannelMeasures& m = n.measures;
        val c = val::object();
        c.set("channel", n.channel);
        c.set("samples", static_cast<double>(m.samples));
        for (const MeasuredQuantity& q : kMeasuredQuantities) c.set(q.name, Number(m.*q.value));
        channels.call<void>("push", c);
    }
    out.set("channels", channels);
    return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(korvane_measure) {
    emscripten::function("measure", &Measure);
}
