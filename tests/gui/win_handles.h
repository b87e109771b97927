// Owning wrappers for the handles the GUI tests use: kernel objects, GDI
// objects and device contexts. Each is move-only and releases on destruction.
#pragma once

#include <windows.h>

#include <utility>

namespace gui {

// A kernel handle; both null and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_h = std::exchange(other.m_h, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (IsValid()) ::CloseHandle(m_h);
        m_h = nullptr;
    }

  private:
    HANDLE m_h = nullptr;
};

// A GDI object made by this process (bitmap, brush, ...), deleted at the end.
template <class T>
class UniqueGdiObject {
  public:
    explicit UniqueGdiObject(T h = nullptr) : m_h(h) {}
    ~UniqueGdiObject() {
        if (m_h != nullptr) ::DeleteObject(m_h);
    }
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&&) = delete;
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    T Get() const { return m_h; }

  private:
    T m_h;
};

// The DC of a window (or of the screen, for a null window), from GetDC.
class WindowDC {
  public:
    explicit WindowDC(HWND hwnd) : m_hwnd(hwnd), m_dc(::GetDC(hwnd)) {}
    ~WindowDC() {
        if (m_dc != nullptr) ::ReleaseDC(m_hwnd, m_dc);
    }
    WindowDC(WindowDC&& other) noexcept
        : m_hwnd(other.m_hwnd), m_dc(std::exchange(other.m_dc, nullptr)) {}
    WindowDC& operator=(WindowDC&&) = delete;
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HWND m_hwnd;
    HDC m_dc;
};

// A memory DC compatible with another, from CreateCompatibleDC.
class MemoryDC {
  public:
    explicit MemoryDC(HDC like) : m_dc(::CreateCompatibleDC(like)) {}
    ~MemoryDC() {
        if (m_dc != nullptr) ::DeleteDC(m_dc);
    }
    MemoryDC(MemoryDC&& other) noexcept : m_dc(std::exchange(other.m_dc, nullptr)) {}
    MemoryDC& operator=(MemoryDC&&) = delete;
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HDC m_dc;
};

// Selects an object into a DC for one scope.
class ScopedSelect {
  public:
    ScopedSelect(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(::SelectObject(dc, obj)) {}
    ~ScopedSelect() { ::SelectObject(m_dc, m_old); }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

  private:
    HDC m_dc;
    HGDIOBJ m_old;
};

}  // namespace gui
