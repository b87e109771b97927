#include "tests/gui/dialog_driver.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "tests/gui/korvane_process.h"
#include "tests/gui/screenshot.h"
#include "tests/gui/ui_wait.h"
#include "tests/gui/win_handles.h"

namespace gui {

std::wstring Text(HWND hwnd) {
    const auto len = ::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    const auto got =
        ::SendMessageW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(static_cast<size_t>(got));
    return buf;
}

std::wstring ItemText(HWND dialog, int id) {
    return Text(::GetDlgItem(dialog, id));
}

void SetItemText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring ClassName(HWND hwnd) {
    wchar_t cls[128] = {};
    ::GetClassNameW(hwnd, cls, 128);
    return cls;
}

void PostClick(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void SendClick(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void PostKey(HWND dialog, UINT vk) {
    const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    ::PostMessageW(dialog, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
    ::PostMessageW(dialog, WM_KEYUP, vk, 1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{3} << 30));
}

int BarPos(HWND bar) {
    return static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
}

namespace {

// Memory committed in another process, freed when the object goes.
class RemoteBlock {
  public:
    RemoteBlock(HANDLE process, size_t size)
        : m_process(process),
          m_address(
              ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~RemoteBlock() {
        if (m_address != nullptr) ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    void* Address() const { return m_address; }

  private:
    HANDLE m_process;
    void* m_address;
};

}  // namespace

bool DropFiles(DWORD pid, HWND window, const std::vector<std::wstring>& paths) {
    // A DROPFILES header, then the names, each ending in a NUL, and one more NUL.
    std::vector<char> block(sizeof(DROPFILES));
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    for (const std::wstring& path : paths) {
        const auto* bytes = reinterpret_cast<const char*>(path.c_str());
        block.insert(block.end(), bytes, bytes + (path.size() + 1) * sizeof(wchar_t));
    }
    block.insert(block.end(), sizeof(wchar_t), '\0');

    const UniqueHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    if (!process.IsValid()) return false;
    const RemoteBlock remote(process.Get(), block.size());
    if (remote.Address() == nullptr || !::WriteProcessMemory(process.Get(), remote.Address(),
                                                             block.data(), block.size(), nullptr)) {
        return false;
    }
    // Sent, not posted: the block must outlive the handler, which has run
    // when the call returns. The handler's DragFinish cannot free a block that
    // is not from its heap; it is freed here.
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote.Address()),
                                 0, SMTO_NORMAL, 20000, &result) != 0;
}

HWND WaitForFileDialog(DWORD pid, HWND main) {
    HWND found = nullptr;
    WaitUntil(20000, [&] {
        found = FindOtherDialog(pid, main);
        return found != nullptr && FileNameBox(found) != nullptr;
    });
    return found;
}

namespace {

constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47c;  // cmb13

BOOL CALLBACK FirstVisibleEdit(HWND hwnd, LPARAM lParam) {
    if (ClassName(hwnd) == L"Edit" && ::IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(lParam) = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FileNameBox(HWND fileDialog) {
    if (HWND edit = ::GetDlgItem(fileDialog, kFileNameEdit); edit && ::IsWindowVisible(edit)) {
        return edit;
    }
    if (HWND combo = ::GetDlgItem(fileDialog, kFileNameCombo); combo && ::IsWindowVisible(combo)) {
        if (HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
    }
    HWND edit = nullptr;
    ::EnumChildWindows(fileDialog, &FirstVisibleEdit, reinterpret_cast<LPARAM>(&edit));
    return edit;
}

bool TypePathAndAccept(HWND fileDialog, const std::wstring& path) {
    HWND box = FileNameBox(fileDialog);
    if (box == nullptr) return false;
    ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(fileDialog, IDOK)));
    return WaitUntil(20000,
                     [&] { return !::IsWindow(fileDialog) || !::IsWindowVisible(fileDialog); });
}

bool Cancel(HWND fileDialog) {
    ::PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(fileDialog, IDCANCEL)));
    return WaitUntil(20000,
                     [&] { return !::IsWindow(fileDialog) || !::IsWindowVisible(fileDialog); });
}

ColourCounts CountColours(HWND control) {
    RECT rc{};
    ::GetWindowRect(control, &rc);
    const std::vector<std::uint8_t> px = CaptureScreen(rc);
    ColourCounts counts;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const int b = px[i], g = px[i + 1], r = px[i + 2];
        ++counts.total;
        if (r > 180 && g < 110 && b < 110) ++counts.red;
        if (r < 120 && g < 120 && b < 120 && std::abs(r - g) < 30 && std::abs(r - b) < 30) {
            ++counts.dark;
        }
    }
    return counts;
}

}  // namespace gui
