#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/path_text.h"
#include "platform/fault_injection.h"
#include "platform/output_place.h"

namespace platform {

namespace {

constexpr long kProcFsMagic = 0x9fa0;  // PROC_SUPER_MAGIC
// How often a FIFO without a reader is tried again.
constexpr long kReaderPollNs = 20'000'000;
// A temporary name must stay within the 255 bytes a name may have.
constexpr std::size_t kMaxBaseName = 200;

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Owns a descriptor met on the way through a chain of links.
class Fd {
  public:
    Fd() = default;
    ~Fd() { Reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

FileId IdOfStat(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool OnProcFs(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kProcFsMagic;
}

// True when `name` in `dir` is, or leads through links to, one of the
// kernel's links to an open descriptor (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1). Such a name stands for a stream that is already open,
// never for a file to replace.
bool LeadsToDescriptor(int dir, std::string name) {
    Fd owned;
    for (int hop = 0; hop < 16; ++hop) {
        if (OnProcFs(dir)) return true;
        char buf[4096];
        const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;  // not a link
        const std::string target(buf, static_cast<std::size_t>(n));
        const std::size_t slash = target.rfind('/');
        if (slash == std::string::npos) {
            name = target;
            continue;
        }
        const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
        const int next = ::openat(dir, folder.c_str(), kFolderFlags);
        if (next < 0) return false;
        owned.Reset(next);
        dir = next;
        name = target.substr(slash + 1);
    }
    return false;
}

// fsync needs a descriptor that can read: the one held is only a path.
bool SyncFolder(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

// The kernel's link to an open descriptor's file, which linkat follows.
std::string DescriptorLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A file without a name in `dir`, discarded by its last close unless linked
// into place first. -1, with errno set, when it cannot be made.
int OpenAnonymous(int dir) {
#ifdef O_TMPFILE
    if (const int refused = TmpfileRefusal()) {
        errno = refused;
        return -1;
    }
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Only its link in /proc can give it a name: without /proc it never
    // could be placed.
    struct stat held {};
    struct stat seen {};
    if (::fstat(fd, &held) != 0 || ::stat(DescriptorLink(fd).c_str(), &seen) != 0 ||
        IdOfStat(held) != IdOfStat(seen)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// The errors of an O_TMPFILE open that mean "not here" rather than "not at
// all": a file system without it (vfat, NFS), a kernel without it, no /proc.
bool AnonymousUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

std::string TemporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mix =
        now ^ (static_cast<unsigned long long>(::getpid()) << 24) ^ (counter++ * 0x9E3779B9ull);
    char tail[32];
    std::snprintf(tail, sizeof tail, "%s%06llx.tmp", kTemporaryMark, mix & 0xFFFFFFull);
    return name.substr(0, kMaxBaseName) + tail;
}

}  // namespace

std::optional<FileId> IdOf(const File& f) {
    struct stat st {};
    if (!f.IsOpen() || ::fstat(f.native(), &st) != 0) return std::nullopt;
    return IdOfStat(st);
}

std::optional<FileId> IdOfPath(const std::string& utf8Path) {
    const CString path = ToPath(utf8Path);
    struct stat st {};
    if (::stat(path.GetString(), &st) != 0) return std::nullopt;
    return IdOfStat(st);
}

OutputPlace::~OutputPlace() {
    Close();
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : m_dir(std::exchange(other.m_dir, -1)),
      m_anonymous(std::exchange(other.m_anonymous, false)),
      m_name(std::move(other.m_name)),
      m_temp(std::exchange(other.m_temp, {})),
      m_listed(std::move(other.m_listed)) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        Close();
        m_dir = std::exchange(other.m_dir, -1);
        m_anonymous = std::exchange(other.m_anonymous, false);
        m_name = std::move(other.m_name);
        m_temp = std::exchange(other.m_temp, {});
        m_listed = std::move(other.m_listed);
    }
    return *this;
}

void OutputPlace::Close() {
    RemoveTemporary();
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
}

OutputPlace OutputPlace::For(const std::string& utf8Path, OsError& error) {
    const CString path = ToPath(utf8Path);
    const std::string& p = path.str();
    OutputPlace place;
    if (p.empty()) {
        error = OsError(ENOENT);
        return place;
    }
    const std::size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : p.substr(0, slash);
    place.m_name = slash == std::string::npos ? p : p.substr(slash + 1);
    // "out/" names the folder itself.
    if (place.m_name.empty()) place.m_name = ".";
    place.m_dir = ::open(folder.c_str(), kFolderFlags);
    if (place.m_dir < 0) error = OsError::Last();
    return place;
}

bool OutputPlace::IsOpen() const {
    return m_dir >= 0;
}

std::optional<FileId> OutputPlace::FolderId() const {
    struct stat st {};
    if (m_dir < 0 || ::fstat(m_dir, &st) != 0) return std::nullopt;
    return IdOfStat(st);
}

std::string OutputPlace::NameKey() const {
    return m_name;
}

EntryInfo OutputPlace::Look(OsError& error) const {
    EntryInfo info;
    struct stat st {};
    if (::fstatat(m_dir, m_name.c_str(), &st, 0) == 0) {
        info.id = IdOfStat(st);
        if (S_ISDIR(st.st_mode)) {
            info.entry = Entry::kFolder;
        } else if (LeadsToDescriptor(m_dir, m_name)) {
            info.entry = Entry::kStream;
        } else if (S_ISREG(st.st_mode)) {
            info.entry = Entry::kFile;
            // Only the permission bits: a replacement made by whoever runs
            // the tool must never become set-uid, set-gid or sticky.
            info.mode = static_cast<unsigned>(st.st_mode & 0777);
        } else {
            info.entry = S_ISBLK(st.st_mode) ? Entry::kStorage : Entry::kStream;
        }
        return info;
    }
    const OsError followed = OsError::Last();
    if (::fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        info.entry = Entry::kLink;  // dangling, or a loop
    } else if (followed.Code() != ENOENT) {
        error = followed;
    }
    return info;
}

File OutputPlace::OpenExisting(bool append, OsError& error, const ReaderWait& wait) const {
    // Without blocking: a FIFO without a reader fails at once (ENXIO) instead
    // of blocking where no stop request reaches the job, and is tried again
    // while `wait` agrees. Then blocking again, so that writes behave as usual.
    const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    int fd = ::openat(m_dir, m_name.c_str(), flags);
    for (bool first = true; fd < 0 && errno == ENXIO && wait; first = false) {
        // ENXIO also comes from a socket or a device without a driver,
        // neither of which ever gets a reader.
        struct stat st {};
        if (::fstatat(m_dir, m_name.c_str(), &st, 0) != 0 || !S_ISFIFO(st.st_mode) ||
            !wait(first)) {
            errno = ENXIO;
            break;
        }
        const timespec pause{0, kReaderPollNs};
        ::nanosleep(&pause, nullptr);
        fd = ::openat(m_dir, m_name.c_str(), flags);
    }
    if (fd < 0) {
        error = OsError::Last();
        return File();
    }
    File f = File::FromNative(fd);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        error = OsError::Last();
        return File();
    }
    return f;
}

File OutputPlace::CreateTemporary(const EntryInfo& replaced, OsError& error) {
    RemoveTemporary();
    int fd = OpenAnonymous(m_dir);
    if (fd >= 0) {
        m_anonymous = true;
    } else if (!AnonymousUnsupported(errno)) {
        error = OsError::Last();
        return File();
    }
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(m_name);
        fd = ::openat(m_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd >= 0) {
            m_temp = temp;
            m_listed = ListedTemporary(m_dir, m_temp);
        } else if (errno != EEXIST) {
            error = OsError::Last();
            return File();
        }
    }
    if (fd < 0) {
        error = OsError(EEXIST);
        return File();
    }
    // The replacement keeps the permissions of the file it replaces.
    if (replaced.entry == Entry::kFile) (void)::fchmod(fd, static_cast<mode_t>(replaced.mode));
    return File::FromNative(fd);
}

PlaceFailure OutputPlace::PlaceTemporary(File& file, bool replace, bool sync, OsError& error) {
    if (m_anonymous) {
        const PlaceFailure failed = PlaceAnonymous(file, replace, error);
        if (failed != PlaceFailure::kNone) return failed;
    } else {
        if (!file.Close()) {
            error = OsError::Last();
            return PlaceFailure::kClose;
        }
        if (!Move(replace, error)) return PlaceFailure::kMove;
    }
    if (sync && !SyncFolder(m_dir)) {
        // The name holds the whole file; only its lasting a power cut is unsure.
        error = OsError::Last();
        return PlaceFailure::kMove;
    }
    return PlaceFailure::kNone;
}

// Linked first, closed after: closed without a name, the file would be gone.
PlaceFailure OutputPlace::PlaceAnonymous(File& file, bool replace, OsError& error) {
    if (replace) {
        // Under a name of its own for a moment, then renamed over whatever
        // entry is there, as a named temporary file is.
        if (!LinkTemporary(file, error)) return PlaceFailure::kMove;
        if (!file.Close()) {
            error = OsError::Last();
            return PlaceFailure::kClose;
        }
        return Move(true, error) ? PlaceFailure::kNone : PlaceFailure::kMove;
    }
    // linkat never replaces: of two writers of a free name one takes it,
    // the other is told it exists.
    const std::optional<FileId> id = IdOf(file);
    if (::linkat(AT_FDCWD, DescriptorLink(file.native()).c_str(), m_dir, m_name.c_str(),
                 AT_SYMLINK_FOLLOW) != 0) {
        error = OsError::Last();
        return PlaceFailure::kMove;
    }
    m_anonymous = false;
    if (!file.Close()) {
        // What was written is lost: the name it took goes again.
        error = OsError::Last();
        if (id) RemovePlaced(*id);
        return PlaceFailure::kClose;
    }
    return PlaceFailure::kNone;
}

bool OutputPlace::LinkTemporary(const File& file, OsError& error) {
    const std::string link = DescriptorLink(file.native());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName(m_name);
        if (::linkat(AT_FDCWD, link.c_str(), m_dir, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            error = OsError::Last();
            return false;
        }
        m_anonymous = false;
        m_temp = temp;
        m_listed = ListedTemporary(m_dir, m_temp);
        return true;
    }
    error = OsError(EEXIST);
    return false;
}

bool OutputPlace::RemovePlaced(const FileId& placed) {
    struct stat st {};
    if (m_dir < 0 || ::fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || IdOfStat(st) != placed)
        return false;
    return ::unlinkat(m_dir, m_name.c_str(), 0) == 0;
}

bool OutputPlace::Move(bool replace, OsError& error) {
    const char* temp = m_temp.c_str();
    const char* name = m_name.c_str();
    if (replace) {
        if (::renameat(m_dir, temp, m_dir, name) != 0) {
            error = OsError::Last();
            return false;
        }
        ForgetTemporary();
        return true;
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(m_dir, temp, m_dir, name, RENAME_NOREPLACE) == 0) {
        ForgetTemporary();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = OsError::Last();
        return false;
    }
#endif
    // A file system without that rename: a hard link is made only where the
    // name is free, atomically as well.
    if (::linkat(m_dir, temp, m_dir, name, 0) != 0) {
        error = OsError::Last();
        return false;
    }
    RemoveTemporary();
    return true;
}

void OutputPlace::RemoveTemporary() {
    m_anonymous = false;  // its file's close discards it
    if (m_temp.empty() || m_dir < 0) return;
    ::unlinkat(m_dir, m_temp.c_str(), 0);
    ForgetTemporary();
}

void OutputPlace::ForgetTemporary() {
    // Unlisted only once it is gone: a stop in between may try to remove
    // it too, and finds nothing.
    m_listed.Unlist();
    m_temp.clear();
}

}  // namespace platform
