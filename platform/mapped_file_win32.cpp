#include <windows.h>

#include "platform/mapped_file.h"

namespace platform {

MappedFile MappedFile::Map(const File& file, std::uint64_t size) {
    const auto length = static_cast<std::size_t>(size);
    if (!file.IsOpen() || size == 0 || length != size) return {};
    HANDLE mapping =
        CreateFileMappingW(file.native(), nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                           static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
    if (!mapping) return {};
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, length);
    // The view holds the mapping open by itself.
    CloseHandle(mapping);
    if (!view) return {};
    return MappedFile(static_cast<const std::uint8_t*>(view), length);
}

void MappedFile::Unmap() {
    if (m_data) UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace platform
