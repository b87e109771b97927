#include "conv/csv/csv_header.h"

#include <cmath>

#include "conv/csv/number_text.h"

namespace {

struct Scaled {
    double number;
    const char* unit;
};

// Picks the unit by the first threshold the magnitude lies below and scales by
// that threshold's inverse, so a scaled number stays below 1 of its unit.
Scaled TimeScale(double t, bool perDivision) {
    double m = std::fabs(t);
    if (m == 0) return {0, perDivision ? "ns/div" : "ns"};
    if (m < 1e-12) return {t * 1e12, perDivision ? "ps/div" : "ps"};
    if (m < 1e-9) return {t * 1e9, perDivision ? "ns/div" : "ns"};
    if (m < 1e-6) return {t * 1e6, perDivision ? "us/div" : "us"};
    if (m < 0.001) return {t * 1000, perDivision ? "ms/div" : "ms"};
    return {t, perDivision ? "s/div" : "s"};
}

// The same for volts; `word` is the bare unit of line 20.
struct VoltScaled {
    double number;
    const char* perDiv;
    const char* unit;
};

VoltScaled VoltScale(double v) {
    double m = std::fabs(v);
    if (m == 0) return {0, "mV/div", "mV"};
    if (m < 1e-6) return {v * 1e6, "uV/div", "uV"};
    if (m < 0.001) return {v * 1000, "mV/div", "mV"};
    return {v, "V/div", "V"};
}

// The value's word, or the raw value when it has none, so nothing is lost.
void AppendWord(std::string& out, const char* word, std::int32_t value) {
    if (word)
        out += word;
    else
        AppendInt32(out, value);
}

void Line(std::string& out, const char* label, std::string_view value) {
    out += label;
    out += value;
    out += "\r\n";
}

// A text field's line: a CR or LF in the text is written as a space, so
// that the field stays on its line and the data heading on its own.
void TextLine(std::string& out, const char* label, std::string_view text) {
    out += label;
    for (const char c : text) out += c == '\r' || c == '\n' ? ' ' : c;
    out += "\r\n";
}

template <typename Fn>
void ChannelLine(std::string& out, const char* label, const std::vector<WfmChannel>& channels,
                 Fn entry) {
    out += label;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i) out += ',';
        entry(out, channels[i]);
    }
    out += "\r\n";
}

}  // namespace

double FormatSampleRate(double rate, std::string& unit) {
    if (rate >= 1e9) {
        unit = "GSa/s";
        return rate / 1e9;
    }
    if (rate >= 1e6) {
        unit = "MSa/s";
        return rate / 1e6;
    }
    if (rate >= 1000) {
        unit = "KSa/s";
        return rate / 1000;
    }
    unit = "Sa/s";
    return rate;
}

std::string BuildCsvHeader(const WfmHeader& h, const std::vector<WfmChannel>& channels,
                           bool timeColumn) {
    std::string out;
    out.reserve(1024 + channels.size() * 128);

    TextLine(out, "Device Name,", SlotText(h.deviceName));
    TextLine(out, "Firmware Version,", SlotText(h.firmwareVersion));
    TextLine(out, "Data Format,", SlotText(h.dataFormat));

    Scaled hd = TimeScale(h.horizontalDivision, true);
    out += "Horizontal Division,";
    AppendDouble(out, hd.number);
    Line(out, hd.unit, {});

    Scaled ho = TimeScale(h.horizontalOffset, false);
    out += "Horizontal Offset,";
    AppendDouble(out, ho.number);
    Line(out, ho.unit, {});

    out += "Acquisition Mode,";
    AppendWord(out, AcquisitionModeWord(h.acquisitionMode), h.acquisitionMode);
    out += "\r\n";

    std::string rateUnit;
    double rate = FormatSampleRate(h.samplingFrequency, rateUnit);
    out += "Sampling Frequency,";
    AppendDouble(out, rate);
    Line(out, rateUnit.c_str(), {});

    out += "Data Start Time,";
    AppendDouble(out, h.dataStartTime);
    out += "\r\n";

    out += "Trigger Mode,";
    AppendWord(out, TriggerModeWord(h.triggerMode), h.triggerMode);
    out += "\r\nTrigger Source,";
    AppendWord(out, TriggerSourceWord(h.triggerSource), h.triggerSource);
    out += "\r\n";
    TextLine(out, "Trigger Type,", SlotText(h.triggerType));
    out += ",,\r\n";

    ChannelLine(out, "Couple Mode,", channels, [](std::string& o, const WfmChannel& c) {
        AppendWord(o, CoupleModeWord(c.coupleMode), c.coupleMode);
    });
    ChannelLine(out, "Bandwidth Limit,", channels, [](std::string& o, const WfmChannel& c) {
        AppendWord(o, BandwidthLimitWord(c.bandwidthLimit), c.bandwidthLimit);
    });
    ChannelLine(out, "Probe Type,", channels, [](std::string& o, const WfmChannel& c) {
        AppendWord(o, ProbeTypeWord(c.probeType), c.probeType);
    });
    ChannelLine(out, "Probe Attenuation,", channels, [](std::string& o, const WfmChannel& c) {
        AppendDouble(o, c.probeAttenuation);
        if (c.probeType == 0) o += 'X';
        if (c.probeType == 1) o += "V/A";
    });
    ChannelLine(out, "Reversed,", channels, [](std::string& o, const WfmChannel& c) {
        AppendWord(o, ReversedWord(c.reversed), c.reversed);
    });
    ChannelLine(out, "Vertical Division,", channels, [](std::string& o, const WfmChannel& c) {
        VoltScaled v = VoltScale(c.verticalDivision);
        AppendDouble(o, v.number);
        o += v.perDiv;
    });
    ChannelLine(out, "Vertical Offset,", channels, [](std::string& o, const WfmChannel& c) {
        VoltScaled v = VoltScale(c.verticalOffset);
        AppendDouble(o, v.number);
        o += v.unit;
    });
    ChannelLine(out, "Vertical Unit,", channels, [](std::string& o, const WfmChannel& c) {
        o += VoltScale(c.verticalDivision).unit;
    });
    ChannelLine(out, timeColumn ? "Num,Time," : "Num,", channels,
                [](std::string& o, const WfmChannel& c) { o += ChannelName(c); });
    return out;
}

std::string CsvHead(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                    bool timeColumn, bool settingsBlock) {
    std::string block = BuildCsvHeader(header, channels, timeColumn);
    if (!settingsBlock) block.erase(0, block.rfind("\r\n", block.size() - 3) + 2);
    return block;
}
