// One folder's entries, as the walk of a tree of inputs needs them: each
// name in UTF-8 and what it holds, links told apart from what they lead to.
// The folder is open only while it is listed.
#pragma once

#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/os_error.h"

namespace platform {

enum class FolderEntryKind {
    kFile,        // a regular file, or a link to one
    kFolder,      // a folder (not a link)
    kFolderLink,  // a link (or junction) that leads to a folder
    kOther,       // a device, a pipe, a dangling link
};

struct FolderEntry {
    std::string name;  // UTF-8, without the folder
    FolderEntryKind kind = FolderEntryKind::kOther;
};

struct FolderListing {
    bool listed = false;
    OsError error;  // when not listed: the system's reason
    std::vector<FolderEntry> entries;
};

FolderListing ListFolder(const std::string& folder);

// The separator that joins a folder and a name on this system.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

}  // namespace platform
