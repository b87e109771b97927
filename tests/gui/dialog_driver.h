// Driving another process's dialog as a user would: reading and setting
// control texts, pressing buttons, working the system's file dialogs, and
// reading what is on the screen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gui {

std::wstring Text(HWND hwnd);
std::wstring ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::wstring& text);
std::wstring ClassName(HWND hwnd);

// Presses a button by its notification. Post for anything that may open a
// modal window (the file dialogs); Send when the handler opens none and the
// test must see its effect at once.
void PostClick(HWND dialog, int id);
void SendClick(HWND dialog, int id);
// Posts a key press to the dialog, through its modal loop's keyboard handling.
void PostKey(HWND dialog, UINT vk);

int BarPos(HWND bar);

// Drops `paths` on `window` of process `pid` as Explorer does: a WM_DROPFILES
// whose handle is a DROPFILES block listing them. A handle of this process
// would mean nothing in the other, so the block is written into that
// process's memory. Returns once the window has handled the drop; false when
// it could not be delivered.
bool DropFiles(DWORD pid, HWND window, const std::vector<std::wstring>& paths);

// Waits for the file dialog that `pid` opens over `main`; null on time-out.
HWND WaitForFileDialog(DWORD pid, HWND main);
// The file name box of a system file dialog.
HWND FileNameBox(HWND fileDialog);
// Types `path` into the file name box, presses the OK button (Open or Save)
// and waits for the file dialog to close. False when it did not close.
bool TypePathAndAccept(HWND fileDialog, const std::wstring& path);
bool Cancel(HWND fileDialog);

// Screen pixels of a control's window rectangle.
struct ColourCounts {
    int total = 0;
    int red = 0;   // strongly red: text drawn in RGB(255, 0, 0)
    int dark = 0;  // dark and grey: text drawn in the usual colour
};
ColourCounts CountColours(HWND control);

}  // namespace gui
