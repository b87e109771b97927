// The plain-English reason for each ConvStatus code, as the converter reports
// it: "wfm2csv: FILE: REASON (status N)".
#pragma once

#include <string>

namespace cli {

// Every ConvStatus code must have its text here; codes beyond the list get
// "unknown error".
const char* StatusReason(unsigned status);

// "wfm2csv: FILE: REASON (status N)", without the line end.
std::string StatusLine(const std::string& file, const std::string& reason, unsigned status);

}  // namespace cli
