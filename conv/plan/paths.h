// Paths of a run (UTF-8, as every path above the platform layer): the output
// path proposed for an input, and the few file-system questions a plan asks
// before its jobs start.
#pragma once

#include <string>
#include <vector>

namespace plan {

// The input's file name with its extension (from the last dot of the name,
// never of a folder) replaced by `extension` (".npy"); a name without one gets
// it added. A leading dot (".hidden") starts a name, not an extension. The
// dialog's proposal (ui/csv_path_proposal.h) cuts at any last dot, since its
// user sees the path before converting; no one sees these before they are
// written, so a dotted folder never changes where an output goes.
std::string OutputPathFor(const std::string& input, const std::string& extension);
// `dir` joined with the file name of OutputPathFor(input, extension).
std::string OutputPathIn(const std::string& dir, const std::string& input,
                         const std::string& extension);

// True when the path names an entry, a dangling link included.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// True when the path leads to a device, a FIFO, a socket or a descriptor's
// link (/dev/stdout): a stream, not a file.
bool IsStream(const std::string& path);
// True when the path ends in a separator ("out/"): it names a folder.
bool EndsWithSeparator(const std::string& path);
// Creates the folder and its parents. Empty when it exists afterwards, else
// why not ("it is a file", or the system's reason). The folders it made,
// the outermost first, are added to `made` when given.
std::string MakeDirectories(const std::string& path, std::vector<std::string>* made = nullptr);
// Removes the folder when it is empty; anything in it keeps it.
void RemoveEmptyFolder(const std::string& path);
// RemoveEmptyFolder for each of `made` (MakeDirectories's), the innermost first.
void RemoveFoldersMade(const std::vector<std::string>& made);
// A spelling of the path for comparing two outputs: absolute, normalised,
// and case-folded on Windows.
std::string ComparablePath(const std::string& path);

}  // namespace plan
