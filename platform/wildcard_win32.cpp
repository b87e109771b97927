#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/find_handle_win32.h"
#include "platform/path_text.h"
#include "platform/wildcard.h"

namespace platform {

namespace {

// Letter case folded as the file system folds it, for the pattern's
// characters beyond ASCII.
std::wstring Upper(std::wstring text) {
    if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool Taken(const WIN32_FIND_DATAW& found) {
    constexpr DWORD kLeftOut =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (found.dwFileAttributes & kLeftOut) == 0;
}

bool Before(const std::wstring& a, const std::wstring& b) {
    const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                           static_cast<int>(b.size()), TRUE);
    return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
}

}  // namespace

WildcardExpansion ExpandWildcard(const std::string& arg) {
    WildcardExpansion expansion;
    if (!HasWildcard(arg)) return expansion;
    expansion.pattern = true;
    const PathParts parts = SplitAtName(arg);
    const std::string folder(parts.folder);
    const std::string pattern = ToUtf8(CString(Upper(ToPath(std::string(parts.name)).str())));
    // Every entry is listed and matched here by its long name: the system's
    // own matching would also take a short (8.3) name's match, as `*.wfm`
    // matching "x.wfmx" through "X~1.WFM".
    WIN32_FIND_DATAW found{};
    FindHandle search(FindFirstFileExW((ToPath(folder).str() + L"*").c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, 0));
    if (!search.valid()) {
        const OsError error = OsError::Last();
        // A root without entries has no "." to list either.
        if (error.Code() != ERROR_FILE_NOT_FOUND) expansion.error = error;
        return expansion;
    }
    std::vector<std::wstring> names;
    do {
        if (!Taken(found)) continue;
        const std::wstring name = found.cFileName;
        if (MatchesWildcard(pattern, ToUtf8(CString(Upper(name))))) names.push_back(name);
    } while (FindNextFileW(search.get(), &found));
    const OsError end = OsError::Last();
    if (end.Code() != ERROR_NO_MORE_FILES) {
        expansion.error = end;
        return expansion;
    }
    std::sort(names.begin(), names.end(), Before);
    expansion.paths.reserve(names.size());
    for (const std::wstring& name : names)
        expansion.paths.push_back(folder + ToUtf8(CString(name)));
    return expansion;
}

}  // namespace platform
