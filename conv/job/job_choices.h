// What one job writes of its capture. A plan resolves a request into these
// (conv/plan/plan.h) and every front end hands them to its job whole, so a
// new choice is a member here, its resolution in the plan, and its use in
// the job.
#pragma once

#include <cstddef>
#include <vector>

#include "conv/wfm/row_choice.h"

struct JobChoices {
    // The channel records to write, by their position in the file, in output
    // order (all, in file order, when empty); the others are never read.
    std::vector<std::size_t> records;
    // The sample times as a column of their own, in a format that has one.
    // A sampling frequency that is not a positive number then ends the job
    // with kConvNoSampleTime before the output is created.
    bool time = false;
    // The CSV's settings block before its rows, or only the heading row: a
    // plain table.
    bool settingsBlock = true;
    // The rows to write (all, as they are, by default): a window read from
    // the file directly, and every Nth row of it or its peaks. A window
    // holding none of the capture's rows ends the job with kConvRowsOutside
    // before the output is created.
    RowChoice rows;
};
