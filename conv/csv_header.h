// The 21-line metadata block that opens every CSV file.
#pragma once

#include <string>
#include <vector>

#include "conv/wfm_format.h"
#include "platform/file.h"

// The whole block as text, each line ended by "\r\n".
std::string BuildCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels);

// Builds the block and hands it to one write; false when the write failed or
// was short.
bool WriteCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                    platform::File& file);

// The rate scaled to its unit ("GSa/s", "MSa/s", "KSa/s" or "Sa/s").
double FormatSampleRate(double rate, std::string& unit);
