#include "ui/framework/file_dialog.h"

#include <algorithm>

#include "ui/framework/wnd.h"

namespace {
constexpr size_t kPathBuffer = 32768;  // the longest path the system accepts
}

std::wstring ParseFilter(const wchar_t* filter) {
    std::wstring out = filter != nullptr ? filter : L"";
    for (wchar_t& ch : out) {
        if (ch == L'|') ch = L'\0';
    }
    // The list ends with two NULs whether or not the text ended with "||".
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt,
                         const wchar_t* lpszFileName, DWORD dwFlags, const wchar_t* lpszFilter,
                         CWnd* pParentWnd, DWORD dwSize, BOOL /*bVistaStyle*/)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_filter(ParseFilter(lpszFilter)),
      m_fileBuf(kPathBuffer, L'\0') {
    if (lpszDefExt != nullptr) {
        m_defExt = lpszDefExt;
        if (!m_defExt.empty() && m_defExt.front() == L'.') m_defExt.erase(0, 1);
    }
    if (lpszFileName != nullptr) {
        const std::wstring name = lpszFileName;
        m_fileBuf.replace(0, std::min(name.size(), kPathBuffer - 1), name, 0, kPathBuffer - 1);
    }
    m_ofn.lStructSize = dwSize != 0 ? dwSize : sizeof(OPENFILENAMEW);
    m_ofn.hwndOwner = pParentWnd != nullptr ? pParentWnd->GetSafeHwnd() : nullptr;
    m_ofn.lpstrFilter = lpszFilter != nullptr ? m_filter.c_str() : nullptr;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_fileBuf.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuf.size());
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    // The explorer-style dialog is the newer of the two the system offers.
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    return CString(m_fileBuf.c_str());
}
