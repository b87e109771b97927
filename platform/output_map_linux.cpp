#include "platform/output_map.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// File systems whose files live on another machine or in another process:
// their mapped pages reach the storage late and unreliably, so their
// outputs are written, not mapped.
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

MappedWindow::MappedWindow(const File& file, std::uint64_t fileSize, std::size_t windowBytes)
    : m_fd(file.native()), m_fileSize(fileSize) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    m_windowBytes = std::max(page, windowBytes / page * page);
}

MappedWindow::~MappedWindow() {
    Unmap();
}

void MappedWindow::Unmap() {
    if (m_base != nullptr) munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
}

bool MappedWindow::Write(std::uint64_t at, const char* bytes, std::size_t n, OsError& error) {
    while (n > 0) {
        if (m_base == nullptr || at < m_start || at >= m_start + m_length) {
            Unmap();
            m_start = at / m_windowBytes * m_windowBytes;
            m_length = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_windowBytes, m_fileSize - m_start));
            void* base = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                              static_cast<off_t>(m_start));
            if (base == MAP_FAILED) {
                error = OsError::Last();
                m_length = 0;
                return false;
            }
            m_base = static_cast<char*>(base);
        }
        const std::size_t into = static_cast<std::size_t>(at - m_start);
        const std::size_t count = std::min(n, m_length - into);
        std::memcpy(m_base + into, bytes, count);
        at += count;
        bytes += count;
        n -= count;
    }
    return true;
}

}  // namespace platform
