// The output formats, in one list. Each format's own file declares its entry
// (what it is and how to make its module); the registry only lists them, and
// front ends list, look up and describe formats through it. A new format is
// one file of its own in this folder and one line in registry.cpp.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conv/formats/format_module.h"

struct OutputFormat {
    const char* id;           // what -F takes: "csv"
    const char* extension;    // of the output's name, with its dot: ".csv"
    const char* description;  // one line for --list-formats
    bool timeColumn;          // can hold the sample times as a column of their own
    // Holds the samples; false for a description of the capture alone, for
    // which the job reads none.
    bool samples;
    // What the format can hold, for the reason of status kConvFormatLimit,
    // or nullptr when it holds any capture: "takes at most 64 channels".
    const char* limit;
    // A new module of this format, for one output.
    std::unique_ptr<FormatModule> (*make)();
};

// Every format's entry, the default first.
std::span<const OutputFormat* const> OutputFormatEntries();
// The same, as the entries themselves (made once).
const std::vector<std::reference_wrapper<const OutputFormat>>& OutputFormats();
// The format with this id, or nullptr.
const OutputFormat* FindOutputFormat(std::string_view id);
// What a conversion writes unless told otherwise, and all the dialog writes.
const OutputFormat& DefaultOutputFormat();
// The capture's description that a binary output may have beside it: the
// format that holds no samples.
const OutputFormat& DescriptionFormat();
// The format's name for a file dialog filter: its id in capitals ("CSV").
std::string FormatDisplayName(const OutputFormat& format);
