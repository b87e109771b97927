// What a person asks of a run of conversions, in the words of no front end:
// wfm2csv's options, korvane.convert's arguments, the page's boxes and the
// dialog's two paths all become one Request, which ResolvePlan turns into
// the conversions to run (conv/plan/plan.h).
#pragma once

#include <string>
#include <vector>

#include "conv/plan/input_walk.h"
#include "conv/wfm/row_choice.h"

namespace plan {

// Where the outputs go.
enum class Destination {
    kBeside,  // beside each input, named after it
    kPath,    // `output` names the one input's output (-o PATH)
    kFolder,  // into the folder `output`, a walked folder's tree kept below it (-d)
    kStream,  // standard output, or a stream the front end hands the job (-o -)
};

struct Request {
    std::vector<InputFile> inputs;  // files, folders already walked (UTF-8)
    // Files the names came from (--files-from): read, never written.
    std::vector<std::string> lists;
    // The format's id; empty: the one whose extension ends `output`'s name
    // (kPath), else the default (CSV).
    std::string format;
    std::string channels;  // as given ("CH1,CH3", "2,1"); empty: all, in file order
    bool time = false;     // a column of sample times
    bool settingsBlock = true;
    RowChoice rows;  // the rows to write (all by default)
    Destination where = Destination::kBeside;
    std::string output;         // kPath: the output's path; kFolder: the folder
    bool describe = false;      // each output's description beside it
    std::string report;         // a JSON line per conversion; empty: none; "-": standard output
    bool replace = false;       // outputs (and the report) that exist are replaced
    bool skipExisting = false;  // inputs whose output exists are skipped
};

// What a request calls standard output and standard input.
inline constexpr char kStandardStream[] = "-";

}  // namespace plan
