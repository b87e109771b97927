#include <windows.h>

#include <atomic>
#include <cwchar>
#include <utility>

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

std::optional<FileId> IdOfPath(const CString& path) {
    ScopedHandle h(OpenToLook(path.str()));
    return IdOfHandle(h.get());
}

OutputPlace::~OutputPlace() {
    RemoveTemporary();
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : m_open(std::exchange(other.m_open, false)),
      m_prefix(std::move(other.m_prefix)),
      m_folderId(other.m_folderId),
      m_name(std::move(other.m_name)),
      m_temp(std::exchange(other.m_temp, {})),
      m_listed(std::move(other.m_listed)) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        RemoveTemporary();
        m_open = std::exchange(other.m_open, false);
        m_prefix = std::move(other.m_prefix);
        m_folderId = other.m_folderId;
        m_name = std::move(other.m_name);
        m_temp = std::exchange(other.m_temp, {});
        m_listed = std::move(other.m_listed);
    }
    return *this;
}

OutputPlace OutputPlace::For(const CString& path, OsError& error) {
    const std::wstring& p = path.str();
    OutputPlace place;
    if (p.empty()) {
        error = OsError(ERROR_PATH_NOT_FOUND);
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

CString::String OutputPlace::NameKey() const {
    std::wstring key = m_name;
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

EntryInfo OutputPlace::Look(OsError& error) const {
    EntryInfo info;
    const std::wstring full = Full(m_name);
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
        HANDLE h =
            CreateFileW(Full(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = OsError::Last();
            if (error.IsAlreadyExists()) continue;
            return File();
        }
        error = OsError();
        m_temp = temp;
        m_listed = ListedTemporary(Full(m_temp));
        return File::FromNative(h);
    }
    return File();
}

PlaceFailure OutputPlace::PlaceTemporary(File& file, bool replace, bool sync, OsError& error) {
    // Windows moves no file that is open.
    if (!file.Close()) {
        error = OsError::Last();
        return PlaceFailure::kClose;
    }
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
    const DWORD flags =
        (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(Full(m_temp).c_str(), Full(m_name).c_str(), flags)) {
        error = OsError::Last();
        return PlaceFailure::kMove;
    }
    ForgetTemporary();
    return PlaceFailure::kNone;
}

bool OutputPlace::RemovePlaced(const FileId& placed) {
    if (!m_open) return false;
    const std::wstring full = Full(m_name);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    if (IdOfPath(CString(full)) != placed) return false;
    return DeleteFileW(full.c_str()) != 0;
}

void OutputPlace::RemoveTemporary() {
    if (m_temp.empty() || !m_open) return;
    DeleteFileW(Full(m_temp).c_str());
    ForgetTemporary();
}

void OutputPlace::ForgetTemporary() {
    // Unlisted only once it is gone: a stop in between may try to remove
    // it too, and finds nothing.
    m_listed.Unlist();
    m_temp.clear();
}

}  // namespace platform
