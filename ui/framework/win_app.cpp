#include "ui/framework/win_app.h"

#include <shellapi.h>

#include <memory>

#include "ui/framework/res_ids.h"

namespace {
CWinApp* g_theApp = nullptr;
}

CWinApp::CWinApp() {
    g_theApp = this;
}

CWinApp::~CWinApp() {
    if (g_theApp == this) g_theApp = nullptr;
}

// clang-format off
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()
// clang-format on

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ExitInstance();
    return static_cast<int>(msg.wParam);
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) const {
    struct LocalFreer {
        void operator()(LPWSTR* p) const { ::LocalFree(p); }
    };
    int argc = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> argv(
        ::CommandLineToArgvW(::GetCommandLineW(), &argc));
    // argv[0] is the program itself.
    rCmdInfo.m_strFileName = argv && argc > 1 ? CString(argv.get()[1]) : CString();
}

void CWinApp::SetRegistryKey(const CString& companyName) {
    m_strRegistryKey = companyName;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(nIDResource));
}

CWinApp* AfxGetApp() {
    return g_theApp;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_theApp != nullptr && g_theApp->m_hInstance != nullptr ? g_theApp->m_hInstance
                                                                   : ::GetModuleHandleW(nullptr);
}

void AfxEnableControlContainer() {}
