#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/path_text.h"
#include "platform/folder_walk.h"

namespace platform {

namespace {

struct FolderCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

FolderEntryKind KindOfStat(int folder, const char* name, const struct stat& own) {
    if (S_ISDIR(own.st_mode)) return FolderEntryKind::kFolder;
    if (S_ISREG(own.st_mode)) return FolderEntryKind::kFile;
    if (!S_ISLNK(own.st_mode)) return FolderEntryKind::kOther;
    struct stat target {};
    if (::fstatat(folder, name, &target, 0) != 0) return FolderEntryKind::kOther;
    if (S_ISDIR(target.st_mode)) return FolderEntryKind::kFolderLink;
    return S_ISREG(target.st_mode) ? FolderEntryKind::kFile : FolderEntryKind::kOther;
}

// False when the entry cannot be looked at (a folder that can be listed but
// not entered): that folder cannot be read, whatever its names say. An
// entry gone since it was listed is nothing.
bool KindOf(int folder, const char* name, FolderEntryKind& kind) {
    kind = FolderEntryKind::kOther;
    struct stat own {};
    if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    kind = KindOfStat(folder, name, own);
    return true;
}

}  // namespace

FolderListing ListFolder(const std::string& utf8Folder) {
    const CString folder = ToPath(utf8Folder);
    FolderListing listing;
    const int fd = ::open(folder.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.error = OsError::Last();
        return listing;
    }
    std::unique_ptr<DIR, FolderCloser> dir(::fdopendir(fd));
    if (!dir) {
        listing.error = OsError::Last();
        ::close(fd);
        return listing;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntryKind kind;
        if (!KindOf(fd, e->d_name, kind)) {
            listing.error = OsError::Last();
            listing.entries.clear();
            return listing;
        }
        listing.entries.push_back({name, kind});
        errno = 0;
    }
    if (errno != 0) {
        listing.error = OsError::Last();
        listing.entries.clear();
        return listing;
    }
    listing.listed = true;
    return listing;
}

}  // namespace platform
