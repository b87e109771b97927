// --info: a waveform file's header and channel settings in readable form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conv/wfm/wfm_format.h"

namespace cli {

// The settings as a text block (lines ended by "\n"), headed by `name`.
std::string DescribeWfm(const std::string& name, std::int64_t fileSize, const WfmHeader& header,
                        const std::vector<WfmChannel>& channels);

// A number scaled by powers of 1000 to an SI prefix: 0.0005 and "s" give "500 us".
std::string Engineering(double value, const std::string& unit);

// Reads each file's header and prints its settings to standard output, or an
// error line (with the status the conversion would end with) to standard
// error. Returns the exit status: 0 when every file would convert, else 1.
// With `json`, each file's settings are one JSON object on one line (see
// conv/formats/description.h) instead of the readable block.
int PrintInfo(const std::vector<std::string>& files, bool json = false);

}  // namespace cli
