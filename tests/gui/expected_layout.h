// The main dialog's controls as a user is meant to see them, in template
// (and tab) order; positions and sizes in dialog units.
#pragma once

#include <windows.h>

#include "ui/resource.h"

namespace gui {

struct ExpectedControl {
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    short x, y, cx, cy;
    DWORD style;
};

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
inline constexpr DWORD kPathBox =
    kChild | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;
inline constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;

inline constexpr ExpectedControl kControls[] = {
    {IDC_STATIC, L"Static", L"需要转换的BIN文件:", 14, 7, 67, 8, kLabel},
    {IDC_SRC_PATH, L"Edit", L"", 22, 20, 224, 15, kPathBox},
    {IDC_BROWSE_SRC, L"Button", L"\u2026", 250, 19, 27, 18, kButton},
    {IDC_CONVERT, L"Button", L"转换", 288, 35, 58, 18, kButton},
    {IDC_EXIT, L"Button", L"退出", 288, 83, 58, 18, kButton},
    {IDC_PROGRESS, L"msctls_progress32", L"", 7, 106, 339, 14, kChild | WS_BORDER},
    {IDC_STATUS, L"Static", L"", 7, 84, 262, 15, kChild | SS_CENTER | WS_GROUP},
    {IDC_STATIC, L"Static", L"转换成CSV文件:", 15, 39, 67, 8, kLabel},
    {IDC_DST_PATH, L"Edit", L"", 23, 52, 224, 15, kPathBox},
    {IDC_BROWSE_DST, L"Button", L"\u2026", 251, 51, 27, 18, kButton},
};

// IDC_STATIC as a window reports it: -1, or 0xFFFF where ids are 16 bits.
inline bool IsUnnamedId(int id) {
    return id == -1 || id == 0xFFFF;
}

inline constexpr DWORD kDialogStyle =
    DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;

}  // namespace gui
