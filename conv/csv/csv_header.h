// The 21-line metadata block that opens every CSV file.
#pragma once

#include <string>
#include <vector>

#include "conv/wfm/wfm_format.h"

// The whole block as text, each line ended by "\r\n". With `timeColumn` the
// heading of the data rows names a Time column after Num.
std::string BuildCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                           bool timeColumn = false);

// What a CSV holds before its rows: the whole block, or without the
// settings block (a plain table) only its last line, the heading of the rows.
std::string CsvHead(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                    bool timeColumn, bool settingsBlock);

// The rate scaled to its unit ("GSa/s", "MSa/s", "KSa/s" or "Sa/s").
double FormatSampleRate(double rate, std::string& unit);
