#include "conv/formats/registry.h"

// Each format's own file defines its entry.
extern const OutputFormat kCsvFormat;
extern const OutputFormat kNpyFormat;
extern const OutputFormat kWavFormat;
extern const OutputFormat kSvgFormat;
extern const OutputFormat kJsonFormat;
extern const OutputFormat kMatFormat;

namespace {

// The order of --list-formats and -F's help; the default first.
const OutputFormat* const kFormats[] = {&kCsvFormat, &kNpyFormat,  &kWavFormat,
                                        &kSvgFormat, &kJsonFormat, &kMatFormat};

}  // namespace

std::span<const OutputFormat* const> OutputFormatEntries() {
    return kFormats;
}

const std::vector<std::reference_wrapper<const OutputFormat>>& OutputFormats() {
    static const std::vector<std::reference_wrapper<const OutputFormat>> formats = [] {
        std::vector<std::reference_wrapper<const OutputFormat>> list;
        for (const OutputFormat* f : kFormats) list.emplace_back(*f);
        return list;
    }();
    return formats;
}

const OutputFormat* FindOutputFormat(std::string_view id) {
    for (const OutputFormat* f : kFormats)
        if (id == f->id) return f;
    return nullptr;
}

const OutputFormat& DefaultOutputFormat() {
    return *kFormats[0];
}

const OutputFormat& DescriptionFormat() {
    for (const OutputFormat* f : kFormats)
        if (!f->samples) return *f;
    // The list always has one; a list without one is caught by the tests.
    return *kFormats[0];
}

std::string FormatDisplayName(const OutputFormat& format) {
    std::string name = format.id;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}
