// Reads what the screen shows: a rectangle's pixels, or a window's client area
// saved as a PNG file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// The screen's pixels in `rc` (screen coordinates), top row first, 4 bytes
// each in B, G, R, unused order; empty on failure.
std::vector<std::uint8_t> CaptureScreen(const RECT& rc);

// True when the file was written.
bool SaveWindowPng(HWND hwnd, const std::wstring& path);

}  // namespace gui
