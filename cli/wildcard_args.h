// The file arguments with their wildcards expanded, as Windows programs do
// it themselves (platform/wildcard.h); on other systems the shell did it and
// the arguments stay as they are. Only the command line's arguments are
// expanded: the names in a --files-from list are taken as written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Each pattern of `args` replaced by the files it matches, in their order; a
// pattern that matches nothing, or whose folder cannot be read, is told on
// `failed` ("wfm2csv: PATTERN: ...") and left out, and the result is then false.
bool ExpandWildcardArgs(std::vector<std::string>& args,
                        const std::function<void(const std::string& line)>& failed);

}  // namespace cli
