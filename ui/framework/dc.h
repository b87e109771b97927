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
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

  protected:
    HDC m_hDC = nullptr;
};

class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

  private:
    HWND m_hWnd = nullptr;
    PAINTSTRUCT m_ps{};
};
