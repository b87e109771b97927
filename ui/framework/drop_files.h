// Files dropped on a window that accepts them (CWnd::DragAcceptFiles): the
// WM_DROPFILES message's handle, read and released.
#pragma once

#include <windows.h>
// (after windows.h, which the lean build keeps from including it)
#include <shellapi.h>

#include "platform/cstring.h"

namespace afx {

// How many files and folders the drop holds.
UINT DroppedFileCount(HDROP hDropInfo);
// The full path of the drop's item `index`; empty when there is none.
CString DroppedFileName(HDROP hDropInfo, UINT index);

// Owns a drop's handle and releases it (DragFinish) when it goes.
class ScopedDrop {
  public:
    explicit ScopedDrop(HDROP hDropInfo) : m_hDrop(hDropInfo) {}
    ~ScopedDrop() {
        if (m_hDrop != nullptr) ::DragFinish(m_hDrop);
    }
    ScopedDrop(const ScopedDrop&) = delete;
    ScopedDrop& operator=(const ScopedDrop&) = delete;
    HDROP Get() const { return m_hDrop; }

  private:
    HDROP m_hDrop;
};

// Unpacks WM_DROPFILES for an OnDropFiles handler. The drop is released once
// the handler returns, so the handler reads what it needs and keeps no handle.
template <class T, class Fn>
LRESULT DispatchDropFiles(T* self, Fn fn, WPARAM wParam) {
    const ScopedDrop drop(reinterpret_cast<HDROP>(wParam));
    (self->*fn)(drop.Get());
    return 0;
}

}  // namespace afx
