// The inputs of a command line as files: arguments and the names of file
// lists taken as they are, folders replaced by the waveform files below them
// (.wfm and .bin in any letter case), in a stable order: sorted by name within
// each folder. Links to folders are entered only when asked to follow them,
// and never when they lead back to a folder being walked. Within one folder
// argument each folder is entered once and each file taken once, by
// identity, however many links lead to them: the walk is bounded by the
// tree's size, not by the number of routes through it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace plan {

struct InputFile {
    std::string path;      // UTF-8: as given, or the folder argument joined with `relative`
    std::string relative;  // below the folder argument it was found in; empty for a file given
};

struct InputWalk {
    bool follow = false;  // enter links to folders
    // A folder that cannot be read (listed, or an entry of it looked at),
    // and the system's reason.
    std::function<void(const std::string& folder, const std::string& reason)> failed;
    // A folder left out (a link that leads back to a folder being walked),
    // or a folder argument without a waveform file: "PATH: what".
    std::function<void(const std::string& line)> note;
    // The count of files found so far, after each folder.
    std::function<void(std::size_t found)> counting;
};

// True for a name ending in .wfm or .bin, in any letter case.
bool IsWaveformName(const std::string& name);

// Every input file of `args`, in order; false when a folder could not be read
// (the rest is still walked). The names of files are moved out of `args`.
bool ExpandInputs(std::vector<std::string>&& args, const InputWalk& walk,
                  std::vector<InputFile>& files);

struct FileList {
    std::vector<std::string> names;
    std::string error;  // why it could not be read (empty when it was)
    // The lines refused, each as "line 3: why"; the other names are taken.
    std::vector<std::string> refused;
};

// The names in the file at `source` ("-": standard input), one per line (a
// line's carriage return dropped) or, with `nulSeparated`, ended by NUL bytes.
// Empty names are skipped. A line holding a NUL byte is refused: no path
// holds one, and the system would take the name as cut there.
FileList ReadFileList(const std::string& source, bool nulSeparated);

}  // namespace plan
