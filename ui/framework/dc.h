// Device contexts. CDC wraps an HDC that someone else owns (the one a
// WM_CTLCOLOR message lends); CPaintDC owns the DC of one WM_PAINT, from
// BeginPaint to EndPaint.
#pragma once

#include <windows.h>

class CWnd;

class CDC {
  public:
    CDC() = default;
    explicit CDC(HDC hDC) : m_hDC(hDC) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

  protected:
    HDC m_hDC = nullptr;
};

class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    CPaintDC(CPaintDC&& other) noexcept;
    CPaintDC& operator=(CPaintDC&&) = delete;

    const PAINTSTRUCT& Paint() const { return m_ps; }

  private:
    HWND m_hWnd = nullptr;  // null once moved from: nothing to end
    PAINTSTRUCT m_ps{};
};
