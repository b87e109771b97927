#include "ui/framework/dc.h"

#include "ui/framework/wnd.h"

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    if (m_hWnd != nullptr) ::EndPaint(m_hWnd, &m_ps);
}

CPaintDC::CPaintDC(CPaintDC&& other) noexcept : m_hWnd(other.m_hWnd), m_ps(other.m_ps) {
    m_hDC = other.m_hDC;
    other.m_hWnd = nullptr;
    other.m_hDC = nullptr;
}
