// --measure: each file's channel measurements (conv/measure/), as a table in
// engineering units or as one JSON object per line and file.
#pragma once

#include <string>
#include <vector>

#include "conv/wfm/row_choice.h"

namespace cli {

// Measures the channels `channels` chooses (-C's list; all when empty) over
// the window `rows` chooses (--from, --to) of each file and prints them to
// standard output; a file that cannot be measured gets an error line on
// standard error with its status (and, with `json`, an object with that
// status and no channels). Returns the exit status: 0 when every file was
// measured, 2 when a -C list or a window does not fit a file, else 1.
int PrintMeasurements(const std::vector<std::string>& files, const std::string& channels,
                      const RowChoice& rows, bool json);

}  // namespace cli
