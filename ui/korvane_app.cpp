#include "ui/korvane_app.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "ui/korvane_dlg.h"

// clang-format off
BEGIN_MESSAGE_MAP(CKorvaneApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()
// clang-format on

CKorvaneApp::CKorvaneApp() : CWinAppEx(TRUE) {}

CKorvaneApp::~CKorvaneApp() = default;

CKorvaneApp theApp;

namespace {

// The full path of `path`, as the browse button gives one: a relative path is
// resolved against the folder the program was started in, before a file
// dialog can change it. Left as given when it cannot be resolved.
CString FullPath(const CString& path) {
    const DWORD size = ::GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(path, size, full.data(), nullptr);
    if (got == 0 || got >= size) return path;
    full.resize(got);
    return CString(std::move(full));
}

}  // namespace

BOOL CKorvaneApp::InitInstance() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);

    CWinAppEx::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    CKorvaneDlg dlg;
    if (!cmdInfo.m_strFileName.IsEmpty()) dlg.SetSourceAtStart(FullPath(cmdInfo.m_strFileName));
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has ended: leave without running a message loop.
    return FALSE;
}
