// A request resolved against its inputs: for each conversion the records,
// the rows, the output and its description; or the one usage sentence that
// says why nothing may be written. Every front end runs what this gives.
//
// Each input is opened here once; the opened capture goes to its job, so a
// conversion reads its input through one open however many of its choices
// depend on the file. Every path the run writes (outputs, descriptions, the
// report) is claimed here, before anything is written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "conv/formats/registry.h"
#include "conv/job/job_choices.h"
#include "conv/job/output_file.h"
#include "conv/plan/request.h"
#include "conv/wfm/open_waveform.h"
#include "conv/wfm/row_choice.h"

namespace plan {

struct Conversion {
    std::string input;   // UTF-8, as given
    std::string output;  // UTF-8; kStandardStream: the stream
    const OutputFormat* format = &DefaultOutputFormat();
    JobChoices choices;  // what its job writes of the capture
    // The first bytes of `output` that name a folder to make before the output
    // is written (a walked folder's place below -d); 0 when there is none.
    std::size_t outputFolderLength = 0;
    // The capture's description, written beside the output once the output
    // is complete; the two are kept together or not at all.
    std::optional<std::string> description;
    // The input as the plan opened it, for the job; closed (status
    // kConvOpenFailed with no reason) for a conversion past the number of
    // inputs held open at once, whose job opens its input itself.
    OpenedWaveform capture;

    bool ToStream() const { return output == kStandardStream; }
};

struct Plan {
    std::vector<Conversion> conversions;
    std::string usage;  // set: the request cannot be run; nothing may be written
    const OutputFormat* format = &DefaultOutputFormat();
    // The folder made for every output (-d); empty when there is none.
    std::string outputFolder;
};

// The format a request writes: -F's, else the one its output's name ends in
// (kPath), else the default. Nullptr for an unknown id.
const OutputFormat* FormatOf(const Request& request);

// The usage sentence for what the request asks that no input can mend (a
// time column in a format without one, a settings block left out of a
// format that has none, a format that does not match the output's name);
// empty when there is none. ResolvePlan checks it first; a front end may
// check it before it gathers its inputs.
std::string CheckRequest(const Request& request);

// The plan for `request`. Inputs that do not open are planned all the same
// (their jobs report why); a choice that no input holds, or a path claimed
// twice, is the plan's usage sentence.
Plan ResolvePlan(Request request);

// What a batch's job may do at its output path (see OutputRules): an output
// cut short or unfinished is worse than none, so nothing of the kind is
// kept, and nothing is replaced unless asked. `inputs`: every input of the
// run, which no output may be.
OutputRules BatchOutputRules(bool replace, bool sync, std::vector<platform::FileId> inputs = {});

// What the dialog's job may do at the path its user chose (and confirmed
// in Save As): replace what is there, and keep the whole blocks written when
// a read or a write fails; a conversion stopped before its end keeps nothing.
OutputRules DialogOutputRules();

// The output path of `input` under `request`, for a front end that shows it
// before converting (the page's download name): beside the input, in the
// folder, or the path given.
std::string OutputOf(const Request& request, const InputFile& input, const OutputFormat& format,
                     std::size_t* folderLength = nullptr);

}  // namespace plan
