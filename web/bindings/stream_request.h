// The page's boxes as a request: the same plan::Request that wfm2csv's
// options make (-C, --time, --plain, --from, --to, --every, --rows, -o -).
// Portable, so that a native test can hold it against wfm2csv's.
#pragma once

#include <string>

#include "conv/plan/request.h"
#include "conv/wfm/row_choice_text.h"

struct StreamChoices {
    std::string format;    // a registry id; the default format when empty
    std::string channels;  // a -C list; every channel when empty
    bool time = false;     // --time
    bool plain = false;    // --plain
    RowChoiceTexts rows;   // --from, --to, --every, --rows
};

// The request of converting `input` to the page's output stream with
// `choices`; empty, or the usage sentence of a row box's bad value (as
// wfm2csv's option parsing gives it). CheckRequest and ResolvePlan give
// the rest.
std::string StreamRequest(const StreamChoices& choices, const std::string& input,
                          plan::Request& request);
