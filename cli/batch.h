// Runs the conversions of one command line: up to N jobs at once, each a
// CFileConv whose observer feeds one queue of events that this (the main)
// thread takes them from, each tagged with its conversion.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/progress_view.h"
#include "conv/plan/plan.h"

namespace cli {

class BatchReport;

// A folder input that could not be read, told in the report with the files.
struct UnreadFolder {
    std::string folder;  // UTF-8, as walked
    std::string reason;  // "cannot read the folder: Permission denied"
};

struct BatchSettings {
    unsigned jobs = 1;
    bool force = false;
    bool noClobber = false;  // skip inputs whose output exists
    // Each job composes and writes on two threads of its own; off when the
    // jobs at once are as many as the processors, which they keep busy.
    bool overlapped = true;
    bool sync = false;              // outputs flushed to the disk before and after their move
    BatchReport* report = nullptr;  // --report: a line as each conversion ends
    std::vector<UnreadFolder> unreadFolders;  // reported first
    // Folders made for the outputs before the batch (-d's); the batch adds
    // those it makes, and removes again those left empty at its end.
    std::vector<std::string> foldersMade;
};

// Reports every input that does not open, then converts the files and reports each
// failure as one line on `view`. Returns the exit status: 0 all converted (or
// skipped by noClobber), 1 any failed, 130 interrupted.
int RunBatch(plan::Plan plan, BatchSettings& settings, ProgressView& view);

}  // namespace cli
