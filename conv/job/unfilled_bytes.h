// A byte buffer left as the allocator gives it: only the pages a writer
// reaches are touched.
#pragma once

#include <cstddef>
#include <memory>

inline std::unique_ptr<char[]> UnfilledBytes(std::size_t n) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<char[]>(n);
#else
    // Emscripten's libc++ 14 lacks it: the buffer is zero-filled there.
    return std::make_unique<char[]>(n);
#endif
}
