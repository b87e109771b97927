#include "conv/formats/registry.h"

#include <iterator>

// Each format's file defines its factory.
std::unique_ptr<OutputWriter> MakeCsvWriter(platform::File& out, Writing writing);
std::unique_ptr<OutputWriter> MakeNpyWriter(platform::File& out, Writing writing);
std::unique_ptr<OutputWriter> MakeWavWriter(platform::File& out, Writing writing);
std::unique_ptr<OutputWriter> MakeJsonWriter(platform::File& out, Writing writing);
std::unique_ptr<OutputWriter> MakeSvgWriter(platform::File& out, Writing writing);

namespace {

constexpr OutputFormat kFormats[] = {
    {"csv", ".csv", "CSV text: the settings block, then one row of volts per sample", true,
     &MakeCsvWriter},
    {"npy", ".npy",
     "NumPy array of float32 volts, shape (samples, channels), NaN past a "
     "channel's end (float64 with a time column first)",
     true, &MakeNpyWriter},
    {"wav", ".wav", "WAV of 32-bit float volts, one WAV channel per channel, RF64 past 4 GiB",
     false, &MakeWavWriter},
    {"svg", ".svg", "SVG picture: one panel per channel, its min/max envelope over time in volts",
     false, &MakeSvgWriter},
    // The description stays last (DescriptionFormat).
    {"json", ".json", "JSON description of the capture: settings and channels, no samples", false,
     &MakeJsonWriter},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() {
    return kFormats;
}

const OutputFormat* FindOutputFormat(std::string_view id) {
    for (const OutputFormat& f : kFormats)
        if (id == f.id) return &f;
    return nullptr;
}

const OutputFormat& DefaultOutputFormat() {
    return kFormats[0];
}

const OutputFormat& DescriptionFormat() {
    return kFormats[std::size(kFormats) - 1];
}

std::string FormatDisplayName(const OutputFormat& format) {
    std::string name = format.id;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}
