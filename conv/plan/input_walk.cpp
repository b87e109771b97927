#include "conv/plan/input_walk.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

#include "conv/plan/paths.h"
#include "platform/file.h"
#include "platform/folder_walk.h"
#include "platform/output_place.h"
#include "platform/process.h"

namespace plan {

namespace {

using platform::FolderEntryKind;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithNoCase(const std::string& name, const std::string& end) {
    if (name.size() <= end.size()) return false;
    return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return a == Lower(b); });
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (EndsWithSeparator(folder)) return folder + name;
    return folder + platform::kPathSeparator + name;
}

// One folder argument's walk: depth first, each folder's entries by name,
// the identities of the folders being walked kept to see a loop.
class TreeWalk {
  public:
    TreeWalk(const InputWalk& walk, std::vector<InputFile>& files) : m_walk(walk), m_files(files) {}

    bool Walk(const std::string& root) {
        Enter(root, "");
        return m_ok;
    }

  private:
    void Enter(const std::string& folder, const std::string& relative) {
        const std::optional<platform::FileId> id = platform::IdOfPath(folder);
        if (id && std::find(m_walking.begin(), m_walking.end(), *id) != m_walking.end()) {
            if (m_walk.note)
                m_walk.note(folder + ": not followed: it leads back to a folder being walked");
            return;
        }
        // Reached again by another route (links that branch and rejoin): its
        // files are already taken, by the route the walk took first.
        if (id && !m_entered.insert(*id).second) {
            if (m_walk.note)
                m_walk.note(folder + ": not walked again: another route reached it first");
            return;
        }
        platform::FolderListing listing = platform::ListFolder(folder);
        if (!listing.listed) {
            m_ok = false;
            if (m_walk.failed)
                m_walk.failed(folder, "cannot read the folder: " + listing.error.Text());
            return;
        }
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        if (id) m_walking.push_back(*id);
        for (const platform::FolderEntry& e : listing.entries) {
            const std::string path = Join(folder, e.name);
            const std::string below =
                relative.empty() ? e.name : relative + platform::kPathSeparator + e.name;
            const bool enter = e.kind == FolderEntryKind::kFolder ||
                               (e.kind == FolderEntryKind::kFolderLink && m_walk.follow);
            if (enter) {
                Enter(path, below);
            } else if (e.kind == FolderEntryKind::kFile && IsWaveformName(e.name)) {
                // Followed links can lead to one file from two folders: it is
                // one input. (Without them a tree holds each file once.)
                const std::optional<platform::FileId> file =
                    m_walk.follow ? platform::IdOfPath(path) : std::nullopt;
                if (!file || m_taken.insert(*file).second) m_files.push_back({path, below});
            }
        }
        if (id) m_walking.pop_back();
        if (m_walk.counting) m_walk.counting(m_files.size());
    }

    const InputWalk& m_walk;
    std::vector<InputFile>& m_files;
    std::vector<platform::FileId> m_walking;
    std::set<platform::FileId> m_entered;  // every folder entered, by identity
    std::set<platform::FileId> m_taken;    // every file taken, by identity
    bool m_ok = true;
};

}  // namespace

bool IsWaveformName(const std::string& name) {
    return EndsWithNoCase(name, ".wfm") || EndsWithNoCase(name, ".bin");
}

bool ExpandInputs(std::vector<std::string>&& args, const InputWalk& walk,
                  std::vector<InputFile>& files) {
    bool ok = true;
    for (std::string& arg : args) {
        // A folder given is walked whatever leads to it; anything else is
        // an input file, whose job reports it when it does not open.
        if (!IsDirectory(arg)) {
            files.push_back({std::move(arg), {}});
            continue;
        }
        const std::size_t before = files.size();
        const bool walked = TreeWalk(walk, files).Walk(arg);
        ok = walked && ok;
        // An empty folder is no failure (a day without captures), but is told.
        if (walked && files.size() == before && walk.note)
            walk.note(arg + ": no waveform file (.wfm, .bin) in this folder");
    }
    args = {};
    return ok;
}

FileList ReadFileList(const std::string& source, bool nulSeparated) {
    FileList list;
    // A process started without standard input reads the null device there:
    // an empty list would convert nothing and succeed.
    if (source == "-" && platform::StandardInputWasClosed()) {
        list.error = "there is no standard input";
        return list;
    }
    platform::File file =
        source == "-" ? platform::File::StandardInput() : platform::File::OpenRead(source);
    if (!file.IsOpen()) {
        const std::string why = platform::OsError::Last().Text();
        list.error = why.empty() ? "it cannot be opened" : why;
        return list;
    }
    const char end = nulSeparated ? '\0' : '\n';
    std::string name;
    std::uint64_t line = 1;  // of a list of lines
    auto take = [&] {
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (name.find('\0') != std::string::npos)
            list.refused.push_back("line " + std::to_string(line) +
                                   ": a name holds a NUL byte (use -0 for NUL-separated lists)");
        else if (!name.empty())
            list.names.push_back(std::move(name));
        name.clear();
        ++line;
    };
    char buffer[65536];
    for (;;) {
        const std::ptrdiff_t n = file.ReadSome(buffer, sizeof buffer);
        if (n < 0) {
            // Part of a list is no list: nothing of it is converted.
            const std::string why = platform::OsError::Last().Text();
            return FileList{{}, why.empty() ? "a read failed" : why, {}};
        }
        if (n == 0) break;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (buffer[i] == end)
                take();
            else
                name += buffer[i];
        }
    }
    take();
    return list;
}

}  // namespace plan
