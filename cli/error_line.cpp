/*
 * Only composes the text: the info and measure commands pass it through Visible, add the line end
 * and write it.
 */
#include "cli/error_line.h"

#include "conv/job/outcome.h"

namespace cli {

const char* StatusReason(unsigned status) {
    return OutcomeFor(status).reason;
}

std::string StatusLine(const std::string& file, const std::string& reason, unsigned status) {
    return "wfm2csv: " + file + ": " + reason + " (status " + std::to_string(status) + ")";
}

}  // namespace cli
