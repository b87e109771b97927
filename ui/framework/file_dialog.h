// CFileDialog: the system's Open or Save As dialog. Filters are given as
// "Text|pattern|Text|pattern||" and the chosen file is read with GetPathName.
#pragma once

#include <windows.h>
// (after windows.h, which the lean build keeps from including it)
#include <commdlg.h>

#include <string>

#include "platform/cstring.h"

class CWnd;

class CFileDialog {
  public:
    CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt = nullptr,
                const wchar_t* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                const wchar_t* lpszFilter = nullptr, CWnd* pParentWnd = nullptr, DWORD dwSize = 0,
                BOOL bVistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal();
    CString GetPathName() const;

    OPENFILENAMEW m_ofn{};

  private:
    BOOL m_bOpenFileDialog;
    std::wstring m_filter;   // the filter with '|' turned into NULs
    std::wstring m_defExt;   // without a leading dot, as the system wants it
    std::wstring m_fileBuf;  // receives the chosen path
};

// "A|b|C|d||" -> "A\0b\0C\0d\0\0".
std::wstring ParseFilter(const wchar_t* filter);
