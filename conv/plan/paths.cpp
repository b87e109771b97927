/*
 * Output paths are split and joined as plain text, while questions about folders go to
 * std::filesystem through its error_code overloads, so a failed query gives an answer rather than
 * an exception. NameStart finds where the file name begins, both for the text functions and for
 * the upward walk in MakeDirectories. The list from that walk runs from the outermost folder
 * inward, and RemoveFoldersMade relies on that order to undo it.
 */
#include "conv/plan/paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/output_place.h"
#include "platform/path_text.h"

namespace plan {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    // The colon counts so that a drive prefix is no part of the name: in "D:a.wfm" the name starts
    // at 2.
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t NameStart(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) return i;
    }
    return 0;
}

// Goes through ToPath because on Windows fs::path would read a narrow string in the system's code
// page, not as UTF-8.
fs::path FsPath(const std::string& utf8) {
    return fs::path(platform::ToPath(utf8).str());
}

}  // namespace

std::string OutputPathFor(const std::string& input, const std::string& extension) {
    const std::size_t name = NameStart(input);
    const std::size_t dot = input.rfind('.');
    // In "run.1/data" the dot is at 3 and the name starts at 6, so the extension is added, not
    // swapped.
    const bool hasExtension = dot != std::string::npos && dot > name;
    return (hasExtension ? input.substr(0, dot) : input) + extension;
}

std::string OutputPathIn(const std::string& dir, const std::string& input,
                         const std::string& extension) {
    const std::string out = OutputPathFor(input, extension);
    // With an empty input and extension the name is empty, and the result is `dir` ending in a
    // separator; OutputOf uses this to put a relative path below it.
    const std::string name = out.substr(NameStart(out));
    if (dir.empty()) return name;
    if (IsSeparator(dir.back())) return dir + name;
#ifdef _WIN32
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    // The entry itself: a link that leads nowhere is something there too.
    return fs::exists(fs::symlink_status(FsPath(path), ec));
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(FsPath(path), ec);
}

bool IsStream(const std::string& path) {
    platform::OsError error;
    const platform::OutputPlace place = platform::OutputPlace::For(path, error);
    if (!place.IsOpen()) return false;
    const platform::Entry entry = place.Look(error).entry;
    return entry == platform::Entry::kStream || entry == platform::Entry::kStorage;
}

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && IsSeparator(path.back());
}

std::string MakeDirectories(const std::string& path, std::vector<std::string>* made) {
    std::error_code ec;
    if (made) {
        // The folders missing now, from the outermost: those this call makes.
        std::vector<std::string> missing;
        std::string folder = path;
        while (!folder.empty() && !PathExists(folder)) {
            // For "a/b/c" with only "a" there, this collects "a/b/c", then "a/b/", and stops at
            // "a/".
            missing.push_back(folder);
            while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
            const std::size_t name = NameStart(folder);
            if (name == 0) break;
            folder.resize(name);
        }
        const std::string why = MakeDirectories(path);
        // Runs after a failure too, so parents made before the failing step are still reported and
        // can be removed.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
            if (IsDirectory(*it)) made->push_back(*it);
        return why;
    }
#ifdef _WIN32
    // Made full first: the library walks a drive-relative path ("D:csv/out")
    // up to a parent it never reaches, and fails with "name too long".
    fs::create_directories(FsPath(platform::FullPath(path)), ec);
#else
    fs::create_directories(FsPath(path), ec);
#endif
    // Judged by what stands there now, not by `ec`: a folder that was there already is a success.
    if (IsDirectory(path)) return {};
    // What stands in the way, where the system's reason would not say.
    std::error_code statError;
    const fs::file_status there = fs::status(FsPath(path), statError);
    if (fs::is_regular_file(there)) return "it is a file";
    if (fs::exists(there)) return "it is a device or a pipe, not a folder";
    if (ec) {
        // Some systems' texts end in a full stop and a line end.
        std::string text = ec.message();
        while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    return "it could not be made";
}

void RemoveEmptyFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_empty(FsPath(path), ec) && !ec) fs::remove(FsPath(path), ec);
}

void RemoveFoldersMade(const std::vector<std::string>& made) {
    // Innermost first, since a parent still holding its child would not be empty and would stay.
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveEmptyFolder(*it);
}

std::string ComparablePath(const std::string& path) {
    std::string text = platform::FullPath(path);
#ifdef _WIN32
    // Folds ASCII letters alone: "C:/Out/A.npy" compares as "c:\out\a.npy", while other letters
    // keep their case.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '/' ? '\\' : c;
    });
#endif
    return text;
}

}  // namespace plan
