// The output formats, in one table: the only place that names them. Front
// ends list, look up and describe formats through it, and a new format is one
// file of its own in this folder and one row in registry.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "conv/formats/format_module.h"
#include "platform/file.h"

struct OutputFormat {
    const char* id;           // what -F takes: "csv"
    const char* extension;    // of the output's name, with its dot: ".csv"
    const char* description;  // one line for --list-formats
    bool timeColumn;          // can hold the sample times as a column of their own
    // A writer of this format into `out`, writing inline or overlapped.
    std::unique_ptr<OutputWriter> (*make)(platform::File& out, Writing writing);
};

// Every format, the default first.
std::span<const OutputFormat> OutputFormats();
// The format with this id, or nullptr.
const OutputFormat* FindOutputFormat(std::string_view id);
// What a conversion writes unless told otherwise, and all the dialog writes.
const OutputFormat& DefaultOutputFormat();
// The capture's description that a binary output may have beside it.
const OutputFormat& DescriptionFormat();
// The format's name for a file dialog filter: its id in capitals ("CSV").
std::string FormatDisplayName(const OutputFormat& format);
