// Wildcard arguments as Windows programs expand them, since Windows shells
// leave that to the program: `*` and `?` in the last part of a path name the
// files of its folder whose names match, and the folder part stays as typed
// (`captures\*.wfm` -> `captures\a.wfm`). Elsewhere the shell has expanded
// them already, and a `*` that reaches the program is part of a name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace platform {

// A path cut before its last part, by Windows' rules: after the last `\` or
// `/`, or after a drive's colon (`C:run*.wfm`).
struct PathParts {
    std::string_view folder;  // as typed, its separator kept; empty for none
    std::string_view name;
};
PathParts SplitAtName(std::string_view path);

// True when the last part of `path` holds `*` or `?` (by Windows' rules).
bool HasWildcard(std::string_view path);

// True when the UTF-8 `name` matches the UTF-8 `pattern`: `*` stands for any
// run of characters, none included, `?` for exactly one character, and
// every other character for itself, ASCII letters in either case (Windows
// folds the others before asking). A pattern that ends in `.` and stars also
// matches a name without that dot, as on Windows: `*.*` matches every name,
// `run.*` matches `run`.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

struct WildcardExpansion {
    bool pattern = false;  // the argument is a pattern here (never on POSIX)
    OsError error;         // set when its folder could not be read
    // The folder part as typed joined with each file name that matches,
    // sorted by name with letter case ignored (ordinal, code by code, as
    // CompareStringOrdinal does). Hidden and system files, folders, `.` and
    // `..` are never among them.
    std::vector<std::string> paths;
};

// The files `arg` names as a pattern; on POSIX, and for an argument without
// `*` or `?` in its last part, `pattern` is false and nothing is listed.
WildcardExpansion ExpandWildcard(const std::string& arg);

}  // namespace platform
