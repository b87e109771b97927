#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/path_text.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr std::size_t kMaxWrite = std::size_t{1} << 20;

// Opens without waiting: a FIFO would otherwise block open() until its other
// end is opened, where no stop request can reach the job. The descriptor is
// then made blocking again, so reads and writes behave as usual.
int OpenNoWait(const char* path, int flags, mode_t mode = 0) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return fd;
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool File::IsOpen() const {
    return m_h >= 0;
}

bool File::Close() {
    if (m_h < 0) return true;
    // Linux closes the descriptor even when close() is interrupted.
    const bool closed = ::close(m_h) == 0 || errno == EINTR;
    m_h = -1;
    return closed;
}

File File::OpenRead(const std::string& utf8Path) {
    const CString path = ToPath(utf8Path);
    // Regular files only: a folder or a FIFO is no waveform file, and Windows
    // refuses to open either for reading in the first place.
    File f(OpenNoWait(path.GetString(), O_RDONLY));
    struct stat st {};
    if (!f.IsOpen() || ::fstat(f.m_h, &st) != 0) return File();
    if (!S_ISREG(st.st_mode)) {
        // A folder's reason is the one its reads would give; a FIFO or a
        // device has none.
        errno = S_ISDIR(st.st_mode) ? EISDIR : 0;
        return File();
    }
    return f;
}

File File::CreateReplacing(const std::string& utf8Path) {
    const CString path = ToPath(utf8Path);
    // Opened without truncating, so that only a file that holds something
    // is cut below.
    File f(OpenNoWait(path.GetString(), O_WRONLY | O_CREAT, 0666));
    if (!f.IsOpen()) return f;
    // Devices (/dev/null, a terminal) have nothing to cut.
    struct stat st {};
    if (::fstat(f.m_h, &st) != 0) return File();
    // Only a file that holds something is cut: cutting a new, empty one makes
    // some file systems flush everything written later when it is closed.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(f.m_h, 0) != 0) return File();
    return f;
}

std::int64_t File::Size() const {
    struct stat st {};
    if (m_h < 0 || ::fstat(m_h, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t File::Read(void* buf, std::size_t n) {
    if (!ReadMayProceed()) return 0;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::read(m_h, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::ptrdiff_t File::ReadSome(void* buf, std::size_t n) {
    if (!ReadMayProceed()) {
        errno = EIO;
        return -1;
    }
    for (;;) {
        const ssize_t r = ::read(m_h, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

std::size_t File::ReadAt(std::uint64_t pos, void* buf, std::size_t n) {
    if (!ReadMayProceed()) return 0;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(m_h, p + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::size_t File::Write(const void* buf, std::size_t n) {
    if (!WriteMayProceed()) {
        errno = static_cast<int>(kWriteFaultError);
        return 0;
    }
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < n) {
        // Pieces of at most 1 MiB: far larger writes make the page cache use
        // huge pages, which are slow to come by on a busy or virtual machine.
        ssize_t r = ::write(m_h, p + done, std::min(n - done, kMaxWrite));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

File File::StandardOutput() {
    // A descriptor that was closed at the start now holds the null device.
    if (StandardStreamWasClosed(Stream::Out)) return File();
    return File(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
}

File File::StandardInput() {
    // A descriptor that was closed at the start now holds the null device.
    if (StandardInputWasClosed()) return File();
    return File(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
}

bool File::Sync() {
    return ::fsync(m_h) == 0;
}

bool File::Truncate(std::uint64_t size) {
    return ::ftruncate(m_h, static_cast<off_t>(size)) == 0 &&
           ::lseek(m_h, static_cast<off_t>(size), SEEK_SET) >= 0;
}

bool SameFile(const std::string& utf8A, const std::string& utf8B) {
    const CString a = ToPath(utf8A);
    const CString b = ToPath(utf8B);
    struct stat sa {
    }, sb{};
    if (::stat(a.GetString(), &sa) != 0 || ::stat(b.GetString(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
