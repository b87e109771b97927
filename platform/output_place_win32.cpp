#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "platform/fault_injection.h"
#include "platform/output_place.h"
#include "platform/scoped_handle_win32.h"

namespace platform {

namespace {

// A temporary name must stay within the 255 characters a name may have.
constexpr std::size_t kMaxBaseName = 200;

// No access rights are needed to read a file's identity; folders too, and
// links are followed.
HANDLE OpenToLook(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<FileId> IdOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "\\.\NUL": a device by its own name, in no folder.
bool IsDevicePath(const std::wstring& p) {
    return p.size() > 4 && IsSeparator(p[0]) && IsSeparator(p[1]) && p[2] == L'.' &&
           IsSeparator(p[3]) && p.find_first_of(L"\\/", 4) == std::wstring::npos;
}

bool SameText(std::wstring a, std::wstring b) {
    if (a.size() != b.size()) return false;
    if (!a.empty()) CharUpperBuffW(a.data(), static_cast<DWORD>(a.size()));
    if (!b.empty()) CharUpperBuffW(b.data(), static_cast<DWORD>(b.size()));
    return a == b;
}

// True when the system maps `path` to a device although its last part
// `name` reads as a file name: "aux.csv", "nul .csv", "com1.txt.csv" all
// open the device. The bare device names (NUL, COM1, "NUL:") are meant as
// devices and pass, as does whatever the system makes a file of.
bool NamesDeviceByMistake(const std::wstring& path, std::wstring name) {
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;  // longer than any device path
    const std::wstring mapped(full, n);
    constexpr std::wstring_view kDevices = L"\\\\.\\";
    if (mapped.compare(0, kDevices.size(), kDevices) != 0) return false;
    while (!name.empty() && name.back() == L':') name.pop_back();
    return !SameText(mapped.substr(kDevices.size()), name);
}

// The temporary file's mark: deleted when its last handle closes, however
// that comes about. Needs DELETE access.
bool MarkDeleteOnClose(HANDLE h, bool mark) {
    if (mark && g_byHandleFault.load(std::memory_order_relaxed) == ByHandleFault::kMark) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = mark ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

// Moves the open file onto `path`; the system turns the path into its own
// form as it does for MoveFileExW.
bool RenameByHandle(HANDLE h, const std::wstring& path, bool replace) {
    if (g_byHandleFault.load(std::memory_order_relaxed) == ByHandleFault::kRename) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::size_t bytes = path.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, path.c_str(), bytes);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) !=
           0;
}

// The errors of a system or file system that cannot move an open file (an
// old Wine, some network shares): the file then goes by its name.
bool CannotRenameByHandle(const OsError& error) {
    switch (error.Code()) {
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return true;
        default:
            return false;
    }
}

// True when another program holds the file at `path` open, so that it can be
// neither replaced nor removed: an open that shares nothing then meets a
// sharing violation. DELETE alone may be refused by the file's permissions,
// so reading is asked for too. A link at the name is looked at, not followed.
bool HeldOpenElsewhere(const std::wstring& path) {
    for (const DWORD access : {static_cast<DWORD>(DELETE), static_cast<DWORD>(GENERIC_READ)}) {
        ScopedHandle h(CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
        if (h.valid()) return false;
        if (GetLastError() == ERROR_SHARING_VIOLATION) return true;
    }
    return false;
}

std::wstring TemporaryName(const std::wstring& name) {
    static std::atomic<unsigned> counter{0};
    const unsigned long long mix = GetTickCount64() ^
                                   (static_cast<unsigned long long>(GetCurrentProcessId()) << 24) ^
                                   (counter++ * 0x9E3779B9ull);
    wchar_t tail[32];
    std::swprintf(tail, 32, L".korvane-%06llx.tmp", mix & 0xFFFFFFull);
    return name.substr(0, kMaxBaseName) + tail;
}

}  // namespace

std::optional<FileId> IdOf(const File& f) {
    return f.IsOpen() ? IdOfHandle(f.native()) : std::nullopt;
}

std::optional<FileId> IdOfPath(const std::string& utf8Path) {
    ScopedHandle h(OpenToLook(ToPath(utf8Path).str()));
    return IdOfHandle(h.get());
}

OutputPlace::~OutputPlace() {
    RemoveTemporary();
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : m_open(std::exchange(other.m_open, false)),
      m_prefix(std::move(other.m_prefix)),
      m_folderId(other.m_folderId),
      m_marked(std::exchange(other.m_marked, false)),
      m_name(std::move(other.m_name)),
      m_temp(std::exchange(other.m_temp, {})),
      m_listed(std::move(other.m_listed)) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        RemoveTemporary();
        m_open = std::exchange(other.m_open, false);
        m_prefix = std::move(other.m_prefix);
        m_folderId = other.m_folderId;
        m_marked = std::exchange(other.m_marked, false);
        m_name = std::move(other.m_name);
        m_temp = std::exchange(other.m_temp, {});
        m_listed = std::move(other.m_listed);
    }
    return *this;
}

OutputPlace OutputPlace::For(const std::string& utf8Path, OsError& error) {
    const CString path = ToPath(utf8Path);
    const std::wstring& p = path.str();
    OutputPlace place;
    if (p.empty()) {
        error = OsError(ERROR_PATH_NOT_FOUND);
        return place;
    }
    if (IsDevicePath(p)) {
        place.m_prefix = p.substr(0, 4);
        place.m_name = p.substr(4);
        place.m_open = true;
        return place;
    }
    std::size_t start = p.size();
    while (start > 0 && !IsSeparator(p[start - 1])) --start;
    if (start == 0 && p.size() >= 2 && p[1] == L':') start = 2;  // "C:run.csv"
    place.m_prefix = p.substr(0, start);
    place.m_name = p.substr(start);
    if (place.m_name.empty()) place.m_name = L".";
    // The folder as it can be opened: "." for none, "C:." for a drive's
    // current folder, and its separator kept only for a root.
    std::wstring folder = place.m_prefix;
    if (folder.empty() || folder.back() == L':') folder += L'.';
    ScopedHandle h(OpenToLook(folder));
    if (!h.valid()) {
        error = OsError::Last();
        return place;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        error = OsError::Last();
        return place;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = OsError(ERROR_DIRECTORY);
        return place;
    }
    place.m_folderId = IdOfHandle(h.get());
    place.m_open = true;
    return place;
}

bool OutputPlace::IsOpen() const {
    return m_open;
}

std::optional<FileId> OutputPlace::FolderId() const {
    return m_folderId;
}

std::string OutputPlace::NameKey() const {
    std::wstring key = m_name;
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return ToUtf8(CString(std::move(key)));
}

EntryInfo OutputPlace::Look(OsError& error) const {
    EntryInfo info;
    const std::wstring full = Full(m_name);
    if (NamesDeviceByMistake(full, m_name)) {
        info.entry = Entry::kDeviceName;
        return info;
    }
    ScopedHandle h(OpenToLook(full));
    if (h.valid()) {
        info.id = IdOfHandle(h.get());
        BY_HANDLE_FILE_INFORMATION bi{};
        if (GetFileType(h.get()) != FILE_TYPE_DISK) {
            info.entry = Entry::kStream;  // NUL, CON, a pipe
        } else if (GetFileInformationByHandle(h.get(), &bi) &&
                   (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            info.entry = Entry::kFolder;
        } else {
            info.entry = Entry::kFile;
        }
        return info;
    }
    const OsError opened = OsError::Last();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        info.entry = Entry::kLink;  // a link that leads nowhere
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        info.entry = Entry::kFolder;
    } else if (opened.Code() != ERROR_FILE_NOT_FOUND) {
        error = opened;
    }
    return info;
}

// A pipe's name exists only while its server does: there is no reader to
// wait for.
File OutputPlace::OpenExisting(bool, OsError& error, const ReaderWait&) const {
    HANDLE h = CreateFileW(Full(m_name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) error = OsError::Last();
    return File::FromNative(h);
}

File OutputPlace::CreateTemporary(const EntryInfo&, OsError& error) {
    RemoveTemporary();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temp = TemporaryName(m_name);
        HANDLE h = CreateFileW(Full(temp).c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = OsError::Last();
            if (error.IsAlreadyExists()) continue;
            return File();
        }
        error = OsError();
        m_temp = temp;
        // Marked, the file goes with its last handle however the process
        // ends. Unmarked (a system that cannot), it is listed for the stop
        // handlers, and a killed process leaves it behind.
        m_marked = MarkDeleteOnClose(h, true);
        if (!m_marked) m_listed = ListedTemporary(Full(m_temp));
        return File::FromNative(h);
    }
    return File();
}

PlaceFailure OutputPlace::PlaceTemporary(File& file, bool replace, bool sync, OsError& error) {
    if (m_marked) {
        // The mark is cleared for the move only: a marked file would go
        // under its new name. Not listed, no stop handler marks it again
        // meanwhile: a process ended in between leaves it behind.
        if (!MarkDeleteOnClose(file.native(), false)) {
            error = OsError::Last();
            file.Close();
            ForgetTemporary();
            return PlaceFailure::kMove;
        }
        m_marked = false;
        if (RenameByHandle(file.native(), Full(m_name), replace)) {
            ForgetTemporary();
            // The flush after the move puts the renamed entry on the disk too
            // (what MOVEFILE_WRITE_THROUGH does for a move by name).
            const bool synced = !sync || file.Sync();
            error = synced ? OsError() : OsError::Last();
            // A close that fails now (a network share) may have lost the end
            // of what the name holds.
            if (!file.Close()) {
                error = OsError::Last();
                return PlaceFailure::kClose;
            }
            return synced ? PlaceFailure::kNone : PlaceFailure::kMove;
        }
        error = OsError::Last();
        if (!CannotRenameByHandle(error)) {
            m_marked = MarkDeleteOnClose(file.native(), true);
            file.Close();
            return MoveFailed(replace, error);
        }
        // Moved by its name instead, as where it was never marked.
        m_listed = ListedTemporary(Full(m_temp));
    }
    // Windows moves no file by its name while it is open.
    if (!file.Close()) {
        error = OsError::Last();
        return PlaceFailure::kClose;
    }
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
    const DWORD flags =
        (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(Full(m_temp).c_str(), Full(m_name).c_str(), flags)) {
        error = OsError::Last();
        return MoveFailed(replace, error);
    }
    ForgetTemporary();
    return PlaceFailure::kNone;
}

// A replacement refused because another program holds the file open is told
// as such; the system says no more than "access denied".
PlaceFailure OutputPlace::MoveFailed(bool replace, OsError& error) const {
    const bool refused =
        error.Code() == ERROR_ACCESS_DENIED || error.Code() == ERROR_SHARING_VIOLATION;
    if (replace && refused && HeldOpenElsewhere(Full(m_name))) {
        error = OsError(ERROR_SHARING_VIOLATION);
        return PlaceFailure::kInUse;
    }
    return PlaceFailure::kMove;
}

bool OutputPlace::RemovePlaced(const FileId& placed) {
    if (!m_open) return false;
    const std::wstring full = Full(m_name);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    if (IdOfPath(ToUtf8(CString(full))) != placed) return false;
    return DeleteFileW(full.c_str()) != 0;
}

void OutputPlace::RemoveTemporary() {
    if (m_temp.empty() || !m_open) return;
    // A marked file went with its handle (or goes when it closes); its name
    // may be another's by now.
    if (!m_marked) DeleteFileW(Full(m_temp).c_str());
    ForgetTemporary();
}

void OutputPlace::ForgetTemporary() {
    // Unlisted only once it is gone: a stop in between may try to remove
    // it too, and finds nothing.
    m_listed.Unlist();
    m_temp.clear();
    m_marked = false;
}

}  // namespace platform
