// Every path a run writes, claimed before anything is written, and checked
// against what the run reads (its inputs and file lists) and against the
// other claims: by identity, as the outputs are compared, so that another
// spelling, a link or a second name of a file is no way round.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conv/job/output_file.h"
#include "platform/output_place.h"

namespace plan {

class PathClaims {
  public:
    // A file the run reads; `what` names it in a sentence ("the input
    // a.wfm", "the file list names.txt"). Nothing for a path that leads
    // nowhere yet.
    void Protect(const std::string& path, std::string what);
    // A path another part of the run writes (an output, a description),
    // noted without a check of its own.
    void Note(const std::string& path, std::string what);
    // Claims `path` for a writer of its own: why it may not be written
    // ("it is the input a.wfm", "it is also the output of b.wfm"), or
    // nothing when it is free. A claim that succeeds is noted.
    std::optional<std::string> Claim(const std::string& path, std::string what);
    // The same for an open stream (standard output) the run writes to.
    std::optional<std::string> ClaimStream(const platform::File& stream) const;

  private:
    struct Read {
        platform::FileId id;
        std::string what;
    };
    struct Written {
        std::optional<OutputKey> key;  // nothing when its folder does not exist yet
        std::string text;              // ComparablePath
        std::string what;
    };
    std::vector<Read> m_read;
    std::vector<Written> m_written;
};

}  // namespace plan
