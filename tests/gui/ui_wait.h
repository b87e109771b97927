// Polling for a condition that another process brings about.
#pragma once

#include <windows.h>

namespace gui {

// Polls `cond` every 20 ms for up to `ms`; true once it holds.
template <class Cond>
bool WaitUntil(DWORD ms, Cond cond) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        if (cond()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(20);
    }
}

}  // namespace gui
