// The row choice from the texts of --from, --to, --every and --rows, with
// wfm2csv's usage errors, and the error of a choice that holds none of a
// capture's rows. wfm2csv and the browser page both check through these, so
// both say the same.
#pragma once

#include <optional>
#include <string>

#include "conv/wfm/open_waveform.h"
#include "conv/wfm/row_choice.h"

// Each option's text as given; nothing when it was not given.
struct RowChoiceTexts {
    std::optional<std::string> from, to, every, rows;
};

// The choice the texts make, or the usage error's text.
struct RowChoiceParse {
    RowChoice choice;
    std::string error;
};
RowChoiceParse ParseRowChoice(const RowChoiceTexts& given);

// The usage error's text (without the program's name) when `choice` holds
// none of the rows of `capture`, the file named `input`; nothing when it
// holds some, or when the capture's records could not be read (the job
// reports that).
std::optional<std::string> RowsOutsideCapture(const RowChoice& choice,
                                              const OpenedWaveform& capture,
                                              const std::string& input);
