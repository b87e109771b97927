#include "ui/korvane_app.h"

#include <windows.h>

#include <commctrl.h>

#include "platform/fault_injection.h"
#include "platform/path_text.h"
#include "ui/korvane_dlg.h"

// clang-format off
BEGIN_MESSAGE_MAP(CKorvaneApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()
// clang-format on

CKorvaneApp::CKorvaneApp() : CWinAppEx(TRUE) {}

CKorvaneApp::~CKorvaneApp() = default;

CKorvaneApp theApp;

BOOL CKorvaneApp::InitInstance() {
    // Only a test that asks for it in the environment gets a read gate.
    platform::InstallReadGateFromEnvironment();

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
    // Made full now, as the browse button gives paths: a file dialog may
    // change the current folder later.
    if (!cmdInfo.m_strFileName.IsEmpty())
        dlg.SetSourceAtStart(platform::FullPath(cmdInfo.m_strFileName));
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has ended: leave without running a message loop.
    return FALSE;
}
