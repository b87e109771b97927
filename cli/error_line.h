// The converter's error line, "wfm2csv: FILE: REASON (status N)", with the
// reason of each code taken from the core's outcome table (conv/outcome.h).
#pragma once

#include <string>

namespace cli {

// The English reason of the code; "unknown error" for codes beyond the list.
const char* StatusReason(unsigned status);

// "wfm2csv: FILE: REASON (status N)", without the line end.
std::string StatusLine(const std::string& file, const std::string& reason, unsigned status);

}  // namespace cli
