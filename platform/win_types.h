// The few Win32 names the portable code uses. On Windows they come from
// <windows.h>; elsewhere they are given the same shape so that the job's code
// reads the same on both systems.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HANDLE = void*;

namespace platform {
class MessageQueue;
}
// The notification target: a window on Windows, a message queue elsewhere.
using HWND = platform::MessageQueue*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define WM_USER 0x0400
#endif
