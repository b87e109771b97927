#include <windows.h>

#include "platform/path_text.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/scoped_handle_win32.h"

namespace platform {
namespace {

// Win32 reads and writes take 32-bit counts; larger requests go in pieces.
constexpr DWORD kMaxChunk = 1u << 30;
// Writes go in pieces of at most 1 MiB: far larger ones are slower where the
// file cache has to find large pages for them (under Wine on Linux).
constexpr DWORD kMaxWrite = 1u << 20;

bool Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) != 0;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool File::IsOpen() const {
    return m_h != INVALID_HANDLE_VALUE && m_h != nullptr;
}

bool File::Sync() {
    return FlushFileBuffers(m_h) != 0;
}

bool File::Close() {
    const bool closed = !IsOpen() || CloseHandle(m_h) != 0;
    m_h = INVALID_HANDLE_VALUE;
    return closed;
}

File File::OpenRead(const std::string& utf8Path) {
    const CString path = ToPath(utf8Path);
    return File(CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

File File::CreateReplacing(const std::string& utf8Path) {
    const CString path = ToPath(utf8Path);
    // Opened without truncating, so that only a file that holds something
    // is cut below.
    File f(CreateFileW(path.GetString(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.IsOpen()) return f;
    // Only a disk file that holds something is cut (a device such as NUL has
    // nothing to cut, and cutting an empty file costs a flush on some systems).
    LARGE_INTEGER size{};
    if (GetFileType(f.m_h) == FILE_TYPE_DISK && GetFileSizeEx(f.m_h, &size) && size.QuadPart > 0) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(f.m_h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(f.m_h))
            return File();
    }
    return f;
}

std::int64_t File::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !GetFileSizeEx(m_h, &size)) return -1;
    return size.QuadPart;
}

std::size_t File::Read(void* buf, std::size_t n) {
    // One hook call per Read or ReadAt: ReadAt comes through here.
    if (!ReadMayProceed()) return 0;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        DWORD want = static_cast<DWORD>(n - done < kMaxChunk ? n - done : kMaxChunk);
        DWORD got = 0;
        if (!ReadFile(m_h, p + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

std::ptrdiff_t File::ReadSome(void* buf, std::size_t n) {
    if (!ReadMayProceed()) {
        SetLastError(ERROR_READ_FAULT);
        return -1;
    }
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    if (ReadFile(m_h, buf, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
    // The end of a pipe (its writer gone) is an error by ReadFile's account;
    // Wine also says so as a pipe no longer connected.
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ? 0 : -1;
}

std::size_t File::ReadAt(std::uint64_t pos, void* buf, std::size_t n) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(pos);
    if (!SetFilePointerEx(m_h, at, nullptr, FILE_BEGIN)) return 0;
    return Read(buf, n);
}

std::size_t File::Write(const void* buf, std::size_t n) {
    if (!WriteMayProceed()) {
        SetLastError(static_cast<DWORD>(kWriteFaultError));
        return 0;
    }
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < n) {
        DWORD want = static_cast<DWORD>(n - done < kMaxWrite ? n - done : kMaxWrite);
        DWORD put = 0;
        if (!WriteFile(m_h, p + done, want, &put, nullptr) || put == 0) break;
        done += put;
    }
    return done;
}

File File::StandardOutput() {
    if (StandardStreamWasClosed(Stream::Out)) return File();
    HANDLE own = nullptr;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return File();
    return File(own);
}

File File::StandardInput() {
    if (StandardInputWasClosed()) return File();
    HANDLE own = nullptr;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return File();
    return File(own);
}

bool File::Truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(m_h, at, nullptr, FILE_BEGIN) && SetEndOfFile(m_h);
}

bool SameFile(const std::string& utf8A, const std::string& utf8B) {
    const CString a = ToPath(utf8A);
    const CString b = ToPath(utf8B);
    auto open = [](const CString& p) {
        // No access rights needed to read a file's identity; folders too.
        return CreateFileW(p.GetString(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    ScopedHandle ha(open(a));
    ScopedHandle hb(open(b));
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return Identity(ha.get(), ia) && Identity(hb.get(), ib) && SameIdentity(ia, ib);
}

}  // namespace platform
