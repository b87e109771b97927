// The bits of a value as another type of the same size: what std::bit_cast
// does, for C++ libraries that lack it (Emscripten's libc++ 14). Compilers
// turn the copy into a register move.
#pragma once

#include <cstring>
#include <type_traits>

template <typename To, typename From>
To BitCopy(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}
