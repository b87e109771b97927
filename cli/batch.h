// Runs the conversions of one command line: up to N jobs at once, each a
// CFileConv whose observer feeds one queue of events that this (the main)
// thread takes them from, each tagged with its conversion.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/progress_view.h"
#include "conv/formats/registry.h"
#include "conv/wfm/row_choice.h"

namespace cli {

class BatchReport;

struct Conversion {
    std::string input;   // UTF-8, as given
    std::string output;  // UTF-8
    const OutputFormat* format = &DefaultOutputFormat();
    std::vector<std::size_t> records;  // channel records to write (all when empty)
    bool time = false;                 // a column of sample times
    // The next conversion writes this one's description (--describe): the
    // two outputs are kept together or not at all, and the description's
    // job runs once this one has ended well, never beside it.
    bool described = false;
    bool isDescription = false;  // the description of the conversion before
    bool plain = false;          // a CSV without its settings block
    RowChoice rows;              // the rows to write (all by default)
    // The first bytes of `output` that name a folder to make before the output
    // is written (-d with a folder input: the input's folder mirrored below
    // -d's); 0 when there is none to make. A length, not a copy: a batch of
    // many files holds each path once.
    std::size_t outputFolderLength = 0;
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
};

// Checks that every input opens, then converts the files and reports each
// failure as one line on `view`. Returns the exit status: 0 all converted (or
// skipped by noClobber), 1 any failed, 130 interrupted.
int RunBatch(const std::vector<Conversion>& conversions, const BatchSettings& settings,
             ProgressView& view);

}  // namespace cli
