// Saves what the screen shows of a window's client area as a PNG file.
#pragma once

#include <windows.h>

#include <string>

namespace gui {

// True when the file was written.
bool SaveWindowPng(HWND hwnd, const std::wstring& path);

}  // namespace gui
