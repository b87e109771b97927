// A file's bytes mapped read-only into the address space. Pages are read from
// the file when first touched and stay in the system's file cache, so mapping
// a large file costs address space rather than memory, and the bytes can be
// handed out without a copy. Move-only; unmapped when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/file.h"

namespace platform {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { Unmap(); }
    MappedFile(MappedFile&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    MappedFile& operator=(MappedFile&& other) noexcept {
        if (this != &other) {
            Unmap();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the first `size` bytes of `file`, which is open for reading and at
    // least that long. An unmapped MappedFile when the system refuses, when
    // `size` is 0, or when it does not fit the address space.
    static MappedFile Map(const File& file, std::uint64_t size);

    bool IsMapped() const { return m_data != nullptr; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

  private:
    MappedFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    void Unmap();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace platform
