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

// What a claimed path already is.
struct Clash {
    bool read;         // a file the run reads, not another writer's path
    std::string what;  // "the input a.wfm", "the output of b.wfm"
};

class PathClaims {
  public:
    // A file the run reads; `what` names it in a sentence ("the input
    // a.wfm", "the file list names.txt"). Nothing for a path that leads
    // nowhere yet.
    void Protect(const std::string& path, std::string what);
    // Claims `path` for the writer `what` ("the output of a.wfm"): what is
    // there already, a file protected or another claim, or nothing when it
    // is free (the claim is then held).
    std::optional<Clash> Claim(const std::string& path, std::string what);
    // What of the protected files an open stream (standard output) is.
    std::optional<std::string> ReadFileBehind(const platform::File& stream) const;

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
