// The main dialog as its documentation describes it: the template's number,
// its style, and its controls in template (and tab) order with their numbers,
// classes, texts, positions and sizes (in dialog units) and styles. The
// numbers are written out as documented, not taken from the program's
// resource header, so that the template is checked against the description
// rather than against itself.
#pragma once

#include <windows.h>

namespace gui {

inline constexpr int kDialogId = 102;  // IDD_KORVANE_DIALOG

struct ExpectedControl {
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    short x, y, cx, cy;
    DWORD style;
};

inline constexpr int kUnnamed = -1;  // IDC_STATIC

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
inline constexpr DWORD kPathBox =
    kChild | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;
inline constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;

inline constexpr ExpectedControl kControls[] = {
    {kUnnamed, L"Static", L"需要转换的BIN文件:", 14, 7, 67, 8, kLabel},
    {1000, L"Edit", L"", 22, 20, 224, 15, kPathBox},
    {1001, L"Button", L"\u2026", 250, 19, 27, 18, kButton},
    {1002, L"Button", L"转换", 288, 35, 58, 18, kButton},
    {1003, L"Button", L"退出", 288, 83, 58, 18, kButton},
    {1004, L"msctls_progress32", L"", 7, 106, 339, 14, kChild | WS_BORDER},
    {1005, L"Static", L"", 7, 84, 262, 15, kChild | SS_CENTER | WS_GROUP},
    {kUnnamed, L"Static", L"转换成CSV文件:", 15, 39, 67, 8, kLabel},
    {1006, L"Edit", L"", 23, 52, 224, 15, kPathBox},
    {1007, L"Button", L"\u2026", 251, 51, 27, 18, kButton},
};

// IDC_STATIC as a window reports it: -1, or 0xFFFF where ids are 16 bits.
inline bool IsUnnamedId(int id) {
    return id == -1 || id == 0xFFFF;
}

// DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE |
// WS_CAPTION | WS_SYSMENU, as the documentation gives the sum.
inline constexpr DWORD kDialogStyle = 0x90C800C8;

}  // namespace gui
