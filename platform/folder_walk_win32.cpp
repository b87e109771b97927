#include <windows.h>

#include <string>

#include "platform/find_handle_win32.h"
#include "platform/folder_walk.h"
#include "platform/path_text.h"

namespace platform {

namespace {

FolderEntryKind KindOf(const std::wstring& folder, const WIN32_FIND_DATAW& found) {
    const DWORD attributes = found.dwFileAttributes;
    const bool folderLike = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return folderLike ? FolderEntryKind::kFolder : FolderEntryKind::kFile;
    // A link or a junction: what it leads to decides.
    const DWORD target = GetFileAttributesW((folder + L"\\" + found.cFileName).c_str());
    if (target == INVALID_FILE_ATTRIBUTES) return FolderEntryKind::kOther;
    if (target & FILE_ATTRIBUTE_DIRECTORY) return FolderEntryKind::kFolderLink;
    return folderLike ? FolderEntryKind::kOther : FolderEntryKind::kFile;
}

}  // namespace

FolderListing ListFolder(const std::string& utf8Folder) {
    const CString folder = ToPath(utf8Folder);
    FolderListing listing;
    std::wstring base = folder.str();
    while (base.size() > 1 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileExW((base + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0));
    if (!search.valid()) {
        listing.error = OsError::Last();
        return listing;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        listing.entries.push_back({ToUtf8(CString(name)), KindOf(base, found)});
    } while (FindNextFileW(search.get(), &found));
    const OsError end = OsError::Last();
    if (end.Code() != ERROR_NO_MORE_FILES) {
        listing.error = end;
        listing.entries.clear();
        return listing;
    }
    listing.listed = true;
    return listing;
}

}  // namespace platform
