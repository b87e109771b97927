// The 21-line metadata block that opens every CSV file.
#pragma once

#include <string>
#include <vector>

#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

// The whole block as text, each line ended by "\r\n". With `timeColumn` the
// heading of the data rows names a Time column after Num.
std::string BuildCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                           bool timeColumn = false);

// Builds the block and hands it to one write. Returns the bytes written, or
// 0 when the write failed or was short (the block is never empty).
std::size_t WriteCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                           platform::File& file);

// The rate scaled to its unit ("GSa/s", "MSa/s", "KSa/s" or "Sa/s").
double FormatSampleRate(double rate, std::string& unit);
