/*
 * Picks the reason in order: a folder wins over the system's text, and the regular-file wording
 * needs an empty text and an existing path.
 */
#include "cli/input_check.h"

#include "conv/plan/paths.h"

namespace cli {

using plan::IsDirectory;
using plan::PathExists;

std::string OpenFailureReason(const std::string& path, const platform::OsError& error) {
    const std::string system = error.Text();
    if (IsDirectory(path)) return "it is a folder";
    if (system.empty() && PathExists(path)) return "it is not a regular file";
    return system;
}

}  // namespace cli
