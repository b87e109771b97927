// Writing a new output file through windows of memory mapped onto it (Linux):
// the file's whole size is reserved on its storage first, so that no write
// through a mapping can find the storage full (which a mapping reports by a
// signal, not an error). Only a few windows are mapped at a time, so the
// resident memory stays small however large the file is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/os_error.h"

namespace platform {

// Makes the empty regular file `file` `size` bytes long with all of its
// storage allocated, without writing it. False where that cannot be done:
// not a regular file on a local file system, a file system that cannot
// allocate ahead (where emulating it would write every byte), a full
// storage device or a file size limit. The file is then empty again, as
// it was, and `error` says why.
bool ReserveFileSpace(File& file, std::uint64_t size, OsError& error);

// A window of `windowBytes` (whole pages) mapped onto a file that
// ReserveFileSpace made `fileSize` bytes long, moved along as the bytes
// written fall outside it. One thread's own; several may write disjoint
// parts of one file at once.
class MappedWindow {
  public:
    MappedWindow(const File& file, std::uint64_t fileSize, std::size_t windowBytes);
    // Unmaps the window: what was written stays in the file.
    ~MappedWindow();
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Copies `n` bytes into the file at `at` (at + n within its size).
    // False, with `error` set, when a window could not be mapped.
    bool Write(std::uint64_t at, const char* bytes, std::size_t n, OsError& error);

  private:
    void Unmap();

    File::Native m_fd;
    std::uint64_t m_fileSize;
    std::size_t m_windowBytes;
    char* m_base = nullptr;     // the window, when one is mapped
    std::uint64_t m_start = 0;  // its offset in the file
    std::size_t m_length = 0;
};

}  // namespace platform
