// Files as the conversion needs them: open for reading, create for writing,
// 64-bit size and positions, and every read and write reporting the count it
// delivered. A File owns its handle and closes it when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cstring.h"

namespace platform {

class File {
  public:
#ifdef _WIN32
    using Native = void*;  // HANDLE
#else
    using Native = int;  // file descriptor
#endif

    File() = default;
    ~File() {
        Close();
    }
    File(File&& other) noexcept : m_h(other.Release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            m_h = other.Release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Paths are UTF-8 here, as everywhere above the platform layer; the
    // Win32 files turn them into the system's UTF-16.
    //
    // Opens an existing file for reading (others may read and write it). On
    // failure the system's last error says why (a folder's is that it is one),
    // or is 0 when the path names something else that is no file (a FIFO).
    static File OpenRead(const std::string& path);
    // Takes ownership of a handle opened elsewhere in the platform layer.
    static File FromNative(Native h) {
        return File(h);
    }
    // Creates the file for writing, replacing an existing one.
    static File CreateReplacing(const std::string& path);
    // The process's standard output, as a handle of its own to write to.
    // Not open when the process has no standard output, or started without
    // one (see StandardStreamWasClosed).
    static File StandardOutput();
    // The process's standard input, as a handle of its own to read from.
    // Not open when the process started without one (see
    // StandardInputWasClosed).
    static File StandardInput();

    bool IsOpen() const;
    // Closes the file; false when the close reported an error (a write that
    // a network share or full disk could not complete after all).
    bool Close();

    // Size in bytes, or -1 when it cannot be taken.
    std::int64_t Size() const;
    // Sequential read and write at the current position: the count delivered or
    // written, 0 on failure (a failure counts as nothing transferred).
    std::size_t Read(void* buf, std::size_t n);
    std::size_t Write(const void* buf, std::size_t n);
    // One read of what a stream (standard input, a pipe) has: the count, 0 at
    // its end (a pipe whose writer closed it included), or -1 when the read
    // failed (the system's last error says why), which Read cannot tell from
    // the end.
    std::ptrdiff_t ReadSome(void* buf, std::size_t n);
    // Hands what was written to the storage device and waits until it is
    // there (fsync, FlushFileBuffers); false when that failed.
    bool Sync();
    // Cuts the file to `size` bytes and moves the position there.
    bool Truncate(std::uint64_t size);
    // Read at an absolute position; does not use the current position.
    std::size_t ReadAt(std::uint64_t pos, void* buf, std::size_t n);

    Native native() const {
        return m_h;
    }

  private:
    explicit File(Native h) : m_h(h) {}
    // The value of no file: INVALID_HANDLE_VALUE, or -1 for a descriptor.
#ifdef _WIN32
    static Native Invalid() {
        return reinterpret_cast<Native>(static_cast<std::intptr_t>(-1));
    }
#else
    static constexpr Native Invalid() {
        return -1;
    }
#endif
    Native Release() noexcept {
        Native h = m_h;
        m_h = Invalid();
        return h;
    }

    Native m_h = Invalid();
};

// True when both paths exist and name the same file (identity, not spelling).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
