/*
 * Turns decoded header and channel records into JSON text. Both DescribeCapture overloads go
 * through Described, which fills an ordered object, so the keys come out in the order they are
 * assigned here; the overload with a plan adds its choice before dumping. Number, Word and Text
 * stand between the raw fields and the JSON, giving null or valid UTF-8 where a field has no
 * direct form. AsUtf8 and IsUtf8 rest on the same ValidSequence, so text that IsUtf8 accepts
 * passes through AsUtf8 unchanged.
 */
#include "conv/formats/description.h"
#include "conv/wfm/code_volts.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "conv/csv/value_table.h"

namespace {

using Json = nlohmann::ordered_json;

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t ValidSequence(std::string_view s) {
    // Reads without a bounds check: `s` must not be empty, and a later byte is read only after
    // tail has found it inside `s`. A sequence cut off by the end thus gives 0.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0, as stray
    // continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// The number, or null where JSON has none (NaN, infinities).
Json Number(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// A null `word` must not reach the string constructor; the numeric code under the neighbouring key
// still tells the value.
Json Word(const char* word) {
    return word ? Json(word) : Json(nullptr);
}

template <std::size_t N>
Json Text(const char (&slot)[N]) {
    // dump throws on a string that is not valid UTF-8, so the slot's bytes are converted first.
    return AsUtf8(SlotText(slot));
}

Json Channel(const WfmChannel& c) {
    const std::array<double, 256> volts = CodeVolts(c);
    Json j;
    j["name"] = ChannelName(c);
    j["channelIndex"] = c.channelIndex;
    j["scale"] = Number(c.verticalDivision);
    j["scaleUnit"] = "V/div";
    j["offset"] = Number(c.verticalOffset);
    j["unit"] = "V";
    j["probeType"] = c.probeType;
    j["probeTypeWord"] = Word(ProbeTypeWord(c.probeType));
    j["probeAttenuation"] = Number(c.probeAttenuation);
    j["coupling"] = c.coupleMode;
    j["couplingWord"] = Word(CoupleModeWord(c.coupleMode));
    j["bandwidthLimit"] = c.bandwidthLimit;
    j["bandwidthLimitWord"] = Word(BandwidthLimitWord(c.bandwidthLimit));
    j["reversed"] = c.reversed;
    j["reversedWord"] = Word(ReversedWord(c.reversed));
    j["length"] = c.dataLength;
    j["dataOffset"] = c.dataOffset;
    j["voltsOfCode0"] = Number(volts[0]);
    j["voltsOfCode255"] = Number(volts[255]);
    return j;
}

}  // namespace

std::string AsUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t n = ValidSequence(bytes);
        if (n != 0) {
            out.append(bytes.substr(0, n));
        } else {
            // Only bytes from 0x80 up get here, since ASCII is always valid, so two bytes hold the
            // character: 0xE9 becomes 0xC3 0xA9.
            const auto byte = static_cast<unsigned char>(bytes[0]);
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
            // Just the one byte is consumed, so the next is judged afresh: 0xE2 followed by 'A'
            // gives 0xC3 0xA2, then 'A'.
            n = 1;
        }
        bytes.remove_prefix(n);
    }
    return out;
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = ValidSequence(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

namespace {

Json Described(const WfmHeader& h, const std::vector<WfmChannel>& channels, std::uint64_t rows,
               std::string_view file) {
    Json j;
    if (!file.empty()) j["file"] = AsUtf8(file);
    j["deviceName"] = Text(h.deviceName);
    j["firmwareVersion"] = Text(h.firmwareVersion);
    j["dataFormat"] = Text(h.dataFormat);
    j["horizontalDivision"] = Number(h.horizontalDivision);
    j["horizontalOffset"] = Number(h.horizontalOffset);
    j["dataStartTime"] = Number(h.dataStartTime);
    j["acquisitionMode"] = h.acquisitionMode;
    j["acquisitionModeWord"] = Word(AcquisitionModeWord(h.acquisitionMode));
    j["samplingFrequency"] = Number(h.samplingFrequency);
    j["triggerMode"] = h.triggerMode;
    j["triggerModeWord"] = Word(TriggerModeWord(h.triggerMode));
    j["triggerSource"] = h.triggerSource;
    j["triggerSourceWord"] = Word(TriggerSourceWord(h.triggerSource));
    j["triggerType"] = Text(h.triggerType);
    // The header's own count, which can differ from the length of "channels" when only some
    // records are passed.
    j["channelCount"] = h.channelCount;
    j["samples"] = rows;
    Json list = Json::array();
    for (const WfmChannel& c : channels) list.push_back(Channel(c));
    j["channels"] = std::move(list);
    return j;
}

}  // namespace

std::string DescribeCapture(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                            std::uint64_t rows, int indent, std::string_view file) {
    return Described(header, channels, rows, file).dump(indent);
}

std::string DescribeCapture(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                            const RowPlan& plan, int indent) {
    // "samples" stays the whole capture's row count; the chosen number goes into "count" below.
    Json j = Described(header, channels, plan.captureRows, {});
    if (plan.chosen) {
        Json rows;
        rows["from"] = plan.first;
        rows["to"] = plan.end;
        if (plan.buckets > 0)
            rows["buckets"] = plan.buckets;
        else
            rows["every"] = plan.every;
        rows["count"] = plan.rows;
        j["rows"] = std::move(rows);
    }
    return j.dump(indent);
}
