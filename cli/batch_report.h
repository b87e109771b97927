// --report: one JSON object per line for each input of the batch, written
// as the input's conversion ends. The report is an output like any other: it
// is written into a temporary file beside its path and moved there when the
// batch ends (interrupted too, when it names exactly the outputs on disk), and
// what was at the path is replaced only with -f.
#pragma once

#include <cstdint>
#include <string>

#include "conv/job/output_file.h"

namespace cli {

// How one conversion of the batch ended.
struct FileOutcome {
    std::string input;   // as the batch names it: UTF-8 unless the system's name is not
    std::string output;  // "-" for standard output
    std::string format;  // the output format's id
    unsigned status = 0;
    std::string sentence;  // what the error line says after the file's name
    std::string reason;    // the system's reason, when it gave one
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
    bool skipped = false;  // left alone by -n
};

// The line for one outcome, without its line end. A name that is not UTF-8
// is shown with U+FFFD in "input" ("output") and given byte for byte, in
// base64, in "input_base64" ("output_base64") right after it.
std::string ReportLine(const FileOutcome& outcome);

class BatchReport {
  public:
    // `path` "-": standard output. Not open on failure, with `why` set.
    static BatchReport Open(const std::string& path, bool replace, std::string& why);
    bool IsOpen() const { return m_output.IsOpen(); }
    // False when the line could not be written (it is then not tried again).
    bool Write(const FileOutcome& outcome);
    // Moves the report to its path: false, with `why` set, when it could not
    // be completed there (the path keeps what it held).
    bool Finish(std::string& why);

  private:
    OutputFile m_output;
    bool m_failed = false;
};

}  // namespace cli
