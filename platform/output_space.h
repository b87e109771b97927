// A new output file's whole size reserved on its storage before a byte is
// written, then written at any offset from several threads at once (Linux):
// with the space allocated up front, a full storage device is found before
// the first byte, and writes at their places cannot run out of room.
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

// Writes the `n` bytes at `at` of `file`, all of them, without moving the
// file's position: several threads may write disjoint parts at once. False,
// with `error` set, when the system refused.
bool WriteFileAt(const File& file, std::uint64_t at, const void* bytes, std::size_t n,
                 OsError& error);

}  // namespace platform
