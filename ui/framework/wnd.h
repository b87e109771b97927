// CWnd: a window handle with the message-map dispatch and the few window
// calls the dialog needs. A CWnd never destroys the window it names; windows
// end with their dialog. Child controls asked for by id are wrapped once and
// kept until the parent goes.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "platform/cstring.h"
#include "ui/framework/cmd_target.h"
#include "ui/framework/dc.h"

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }  // NOLINT: as the Win32 type is used
    void Attach(HWND hWnd) { m_hWnd = hWnd; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }

    void GetWindowText(CString& text) const;
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // Lets the window take files dropped on it from Explorer (WM_DROPFILES).
    void DragAcceptFiles(BOOL bAccept = TRUE);
    // Centres the window on its owner, or on the screen's work area without one.
    void CenterWindow();

    // The child control with this id, wrapped; null when there is none.
    CWnd* GetDlgItem(int nID);
    void SetDlgItemText(int nID, const CString& text) { ::SetDlgItemTextW(m_hWnd, nID, text); }
    void GetDlgItemText(int nID, CString& text) const;

    // The system's own handling of the message being dispatched.
    LRESULT Default();

    // Handlers the message-map macros call when a class gives none of its own.
    void OnPaint() { Default(); }
    void OnDestroy() { Default(); }
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    // Dispatches one message through the map, remembering it for Default().
    bool RouteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    HWND m_hWnd = nullptr;

  protected:
    // Forgets the wrapped children (their windows are gone).
    void ReleaseChildren() { m_children.clear(); }

  private:
    struct CurrentMsg {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMsg m_current;
    std::map<HWND, std::unique_ptr<CWnd>> m_children;
};

namespace afx {

// Unpacks a WM_CTLCOLORxxx message for an OnCtlColor handler.
template <class T, class Fn>
LRESULT DispatchCtlColor(T* self, Fn fn, UINT message, WPARAM wParam, LPARAM lParam) {
    CDC dc(reinterpret_cast<HDC>(wParam));
    CWnd control(reinterpret_cast<HWND>(lParam));
    // WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC run in the order of CTLCOLOR_MSGBOX ..
    // CTLCOLOR_STATIC.
    const UINT nCtlColor = message - WM_CTLCOLORMSGBOX;
    return reinterpret_cast<LRESULT>((self->*fn)(&dc, &control, nCtlColor));
}

}  // namespace afx
