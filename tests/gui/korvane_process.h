// One running Korvane.exe under test: started with CreateProcessW, its main
// dialog found by caption, ended (if still running) when the object goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/gui/win_handles.h"

namespace gui {

inline constexpr wchar_t kCaption[] = L"Tessal系列示波器 二进制数据文件转换工具";

class KorvaneProcess {
  public:
    // Starts the program (with `arguments`, each quoted, and in `folder` when
    // one is given) and waits for its dialog; fails the test otherwise.
    explicit KorvaneProcess(const std::vector<std::wstring>& arguments = {},
                            const std::wstring& folder = {});
    ~KorvaneProcess();
    KorvaneProcess(const KorvaneProcess&) = delete;
    KorvaneProcess& operator=(const KorvaneProcess&) = delete;

    HWND Dialog() const { return m_dialog; }
    HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
    DWORD ProcessId() const { return m_pid; }
    DWORD ThreadId() const { return m_tid; }

    // True when the process has ended within `ms`.
    bool WaitForExit(DWORD ms);
    bool HasExited() { return WaitForExit(0); }

  private:
    UniqueHandle m_process;
    UniqueHandle m_thread;
    DWORD m_pid = 0;
    DWORD m_tid = 0;
    HWND m_dialog = nullptr;
};

// The Windows path of Korvane.exe (Linux paths become Z:\ paths under Wine).
std::wstring KorvaneExePath();
// A path given at build time, as a Windows path.
std::wstring WindowsPath(const std::string& path);

// The visible top-level dialog (class #32770) of `pid` other than `except`.
HWND FindOtherDialog(DWORD pid, HWND except);
HWND FindDialogByCaption(DWORD pid, const wchar_t* caption);
// Every visible top-level window of `pid` other than `except`, of any class.
std::vector<HWND> OtherWindows(DWORD pid, HWND except);

}  // namespace gui
