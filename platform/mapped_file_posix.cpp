#include <sys/mman.h>

#include "platform/mapped_file.h"

namespace platform {

MappedFile MappedFile::Map(const File& file, std::uint64_t size) {
    const auto length = static_cast<std::size_t>(size);
    if (!file.IsOpen() || size == 0 || length != size) return {};
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.native(), 0);
    if (p == MAP_FAILED) return {};
    return MappedFile(static_cast<const std::uint8_t*>(p), length);
}

void MappedFile::Unmap() {
    if (m_data) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace platform
