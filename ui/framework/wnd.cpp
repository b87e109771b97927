#include "ui/framework/wnd.h"

#include <shellapi.h>

#include <string>

void CWnd::GetWindowText(CString& text) const {
    const int len = ::GetWindowTextLengthW(m_hWnd);
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    const int got = ::GetWindowTextW(m_hWnd, buf.data(), len + 1);
    buf.resize(static_cast<size_t>(got > 0 ? got : 0));
    text = CString(std::move(buf));
}

void CWnd::GetDlgItemText(int nID, CString& text) const {
    CWnd item(::GetDlgItem(m_hWnd, nID));
    if (item.m_hWnd == nullptr) {
        text.Empty();
        return;
    }
    item.GetWindowText(text);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
    ::DragAcceptFiles(m_hWnd, bAccept);
}

void CWnd::CenterWindow() {
    RECT area{};
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && ::IsWindowEnabled(owner) && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    const int x = area.left + (area.right - area.left - w) / 2;
    const int y = area.top + (area.bottom - area.top - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::GetDlgItem(int nID) {
    HWND h = ::GetDlgItem(m_hWnd, nID);
    if (h == nullptr) return nullptr;
    auto& slot = m_children[h];
    if (!slot) slot = std::make_unique<CWnd>(h);
    return slot.get();
}

LRESULT CWnd::Default() {
    return ::DefWindowProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}

bool CWnd::RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const CurrentMsg saved = m_current;  // handlers may dispatch nested messages
    m_current = {message, wParam, lParam};
    const bool handled = OnWndMsg(message, wParam, lParam, result);
    m_current = saved;
    return handled;
}
