// What the page's worker calls: the format list, opening a capture for its
// plot, a view of the plot, and a conversion into the output device. Values
// go to JavaScript as plain objects and typed arrays.
#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "conv/formats/registry.h"
#include "conv/job/outcome.h"
#include "conv/wfm/wfm_format.h"
#include "web/bindings/capture_envelope.h"
#include "web/bindings/stream_conversion.h"

using emscripten::val;

namespace {

// Tells the worker's script of a block written; it forwards to the page.
EM_JS(void, TellProgress, (), {
    if (Module.onProgress) Module.onProgress();
});

val Formats() {
    val list = val::array();
    for (const OutputFormat& f : OutputFormats()) {
        val entry = val::object();
        entry.set("id", std::string(f.id));
        entry.set("extension", std::string(f.extension));
        entry.set("description", std::string(f.description));
        entry.set("timeColumn", f.timeColumn);
        entry.set("samples", f.samples);
        // --plain: the default format's settings block can be left out.
        entry.set("plain", &f == &DefaultOutputFormat());
        list.call<void>("push", entry);
    }
    return list;
}

// The status of a file the page cannot open, with its sentence.
val Refusal(ConvStatus status) {
    val out = val::object();
    out.set("status", static_cast<int>(status));
    out.set("reason", std::string(OutcomeFor(status).reason));
    return out;
}

std::map<int, std::unique_ptr<CaptureEnvelope>>& Captures() {
    static std::map<int, std::unique_ptr<CaptureEnvelope>> captures;
    return captures;
}

// Why a channel has no volts to plot: its scale or offset, or volts that
// overflow what the plot can hold.
std::string NoVoltsReason(const WfmChannel& c) {
    const auto what = [](double v) {
        return std::isnan(v)   ? std::string("not a number")
               : std::isinf(v) ? std::string("infinite")
                               : std::string("0");
    };
    if (!std::isfinite(c.verticalDivision) || c.verticalDivision == 0)
        return "its vertical scale is " + what(c.verticalDivision);
    if (!std::isfinite(c.verticalOffset)) return "its vertical offset is " + what(c.verticalOffset);
    return "its scale and offset give volts too large to plot";
}

// Each channel's name, length and lane scale (its volts over the summary).
val ChannelList(const CaptureEnvelope& capture) {
    const OpenedWaveform& w = capture.Waveform();
    val channels = val::array();
    for (std::size_t i = 0; i < w.channels.size(); ++i) {
        const WfmChannel& c = w.channels[i];
        val channel = val::object();
        channel.set("name", ChannelName(c));
        channel.set("samples", c.dataLength);
        // The lane's scale: the volts over the whole capture.
        const CaptureEnvelope::Span span = capture.VoltSpan(i);
        channel.set("low", span.low);
        channel.set("high", span.high);
        if (c.dataLength > 0 && std::isnan(span.low)) channel.set("noVolts", NoVoltsReason(c));
        channels.call<void>("push", channel);
    }
    return channels;
}

// `coarse`: a long capture's summary from a few blocks at first ("coarse"
// is then set), made exact by RefineCapture.
val OpenCapture(int id, const std::string& path, bool coarse) {
    auto capture = std::make_unique<CaptureEnvelope>();
    const ConvStatus status = coarse ? capture->OpenCoarse(path) : capture->Open(path);
    if (status != kConvOk) return Refusal(status);
    const OpenedWaveform& w = capture->Waveform();
    val out = val::object();
    out.set("status", 0);
    out.set("rows", w.rows);
    out.set("samplingFrequency", w.header.samplingFrequency);
    out.set("coarse", capture->Coarse());
    out.set("channels", ChannelList(*capture));
    Captures()[id] = std::move(capture);
    return out;
}

// The exact summary of a capture opened coarse: its channels again, or the
// refusal of a read that came back short.
val RefineCapture(int id) {
    auto found = Captures().find(id);
    if (found == Captures().end()) return Refusal(kConvReadShort);
    const ConvStatus status = found->second->Refine();
    if (status != kConvOk) return Refusal(status);
    val out = val::object();
    out.set("status", 0);
    out.set("channels", ChannelList(*found->second));
    return out;
}

void CloseCapture(int id) {
    Captures().erase(id);
}

// `channels`: the positions of the channels drawn, an array.
val ViewCapture(int id, double first, double last, int columns, const val& channels) {
    auto found = Captures().find(id);
    if (found == Captures().end() || columns <= 0) return val::null();
    std::vector<std::size_t> drawn;
    const auto count = channels["length"].as<unsigned>();
    drawn.reserve(count);
    for (unsigned i = 0; i < count; ++i) drawn.push_back(channels[i].as<unsigned>());
    const std::vector<float> view =
        found->second->View(first, last, static_cast<std::uint32_t>(columns), drawn);
    // A copy: the vector goes when this returns.
    return val::global("Float32Array")
        .new_(emscripten::typed_memory_view(view.size(), view.data()));
}

// The volts of channel `channel`'s sample at `row`; NaN when there is none.
double SampleAt(int id, double row, int channel) {
    auto found = Captures().find(id);
    if (found == Captures().end() || channel < 0 || !(row >= 0) || row > 4294967295.0)
        return std::numeric_limits<double>::quiet_NaN();
    return found->second->SampleVolts(static_cast<std::size_t>(channel),
                                      static_cast<std::uint32_t>(row));
}

// A text field of the page's choices; nothing when it is missing or empty
// (an empty box is an option not given).
std::optional<std::string> GivenText(const val& choices, const char* key) {
    const val v = choices[key];
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    std::string text = v.as<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

// `choices`: {format, channels, time, plain, from, to, every, rows}, each
// as wfm2csv's option of that name takes it; a missing one is not given;
// `held`, the most bytes the page can hold of the output (none: no bound);
// `checkOnly`: the refusals before a job only, and no job ("checked" is set
// when there is none); `measureCsv`: no job, the CSV's exact bytes
// ("measured", "total", and "head" the bytes before its first row).
val Convert(const std::string& source, const std::string& output, const val& choices) {
    StreamChoices c;
    c.format = GivenText(choices, "format").value_or("");
    c.channels = GivenText(choices, "channels").value_or("");
    c.time = choices["time"].isTrue();
    c.plain = choices["plain"].isTrue();
    c.rows = {GivenText(choices, "from"), GivenText(choices, "to"), GivenText(choices, "every"),
              GivenText(choices, "rows")};
    const val limit = choices["held"];
    const std::uint64_t held =
        limit.isNumber() ? static_cast<std::uint64_t>(std::max(0.0, limit.as<double>())) : 0;
    const StreamRun run = choices["checkOnly"].isTrue()    ? StreamRun::kCheckOnly
                          : choices["measureCsv"].isTrue() ? StreamRun::kMeasureCsv
                                                           : StreamRun::kConvert;
    const StreamOutcome outcome = ConvertToStream(source, output, c, TellProgress, held, run);
    val out = val::object();
    out.set("outputName", outcome.outputName);
    out.set("usage", outcome.usage);
    out.set("tooLarge", outcome.tooLarge);
    out.set("converted",
            !outcome.usage && !outcome.tooLarge && outcome.result.end == JobEnd::kConverted);
    out.set("checked", choices["checkOnly"].isTrue() && !outcome.usage && !outcome.tooLarge);
    out.set("status", static_cast<int>(outcome.result.status));
    out.set("sentence", outcome.sentence);
    out.set("rows", static_cast<double>(outcome.result.rows));
    out.set("bytes", static_cast<double>(outcome.result.bytes));
    if (outcome.measured) {
        out.set("measured", true);
        out.set("total", static_cast<double>(outcome.total));
        out.set("head", static_cast<double>(outcome.head));
    }
    return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(korvane) {
    emscripten::function("formats", &Formats);
    emscripten::function("openCapture", &OpenCapture);
    emscripten::function("refineCapture", &RefineCapture);
    emscripten::function("closeCapture", &CloseCapture);
    emscripten::function("viewCapture", &ViewCapture);
    emscripten::function("sampleAt", &SampleAt);
    emscripten::function("convert", &Convert);
}
