#include "platform/output_space.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_injection.h"

namespace platform {

namespace {

// File systems whose files live on another machine or in another process:
// their space reserved is not known to hold, so their outputs are written
// in order as any stream.
bool IsRemoteOrUserSpace(long type) {
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    constexpr long kFuse = 0x65735546;
    constexpr long kCeph = 0x00C36400;
    switch (type) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case kCifs:
        case kSmb2:
        case kFuse:
        case kCeph:
        case CODA_SUPER_MAGIC:
        case AFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool ReserveFileSpace(File& file, std::uint64_t size, OsError& error) {
    const int fd = file.native();
    struct stat st {};
    struct statfs fs {};
    if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0) {
        error = OsError::Last();
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size != 0 || IsRemoteOrUserSpace(fs.f_type) ||
        size > static_cast<std::uint64_t>(INT64_MAX)) {
        error = OsError(EOPNOTSUPP);
        return false;
    }
    // Mode 0 allocates the blocks and sets the size; a file system that
    // cannot refuses (EOPNOTSUPP) rather than writing zeros, as
    // posix_fallocate would.
    int rc;
    do {
        rc = fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    error = OsError::Last();
    // A refusal part way (a full device) may have allocated some blocks:
    // the file is left empty, as it was.
    while (ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
    return false;
}

bool WriteFileAt(const File& file, std::uint64_t at, const void* bytes, std::size_t n,
                 OsError& error) {
    if (const int refused = WriteAtRefusal(at, n); refused != 0) {
        error = OsError(static_cast<unsigned long>(refused));
        return false;
    }
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t w = ::pwrite(file.native(), p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? OsError::Last() : OsError(EIO);
            return false;
        }
        at += static_cast<std::uint64_t>(w);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace platform
