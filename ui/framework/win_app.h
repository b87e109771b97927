// The application object. Exactly one exists, constructed as a global before
// the entry point runs; the entry point finds it through AfxGetApp(), calls
// InitInstance, and runs the message loop only when that returns TRUE.
#pragma once

#include <windows.h>

#include "platform/cstring.h"
#include "ui/framework/cmd_target.h"
#include "ui/framework/command_line.h"

class CWnd;

class CWinApp : public CCmdTarget {
  public:
    CWinApp();
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // The application's message loop; returns the exit code.
    virtual int Run();
    virtual int ExitInstance();

    // Fills `rCmdInfo` from the program's command line.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo) const;

    // Names the registry key under which profile settings would be kept. Only
    // the name is recorded: nothing is read or written.
    void SetRegistryKey(const CString& companyName);
    const CString& GetRegistryKey() const { return m_strRegistryKey; }

    // The icon resource at the system's standard icon size. Icons loaded this
    // way are shared and owned by the system: nobody destroys them.
    HICON LoadIcon(UINT nIDResource) const;

    // The standard help command. This application has no help content, so it
    // shows nothing.
    void OnHelp() {}

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

    DECLARE_MESSAGE_MAP()

  private:
    CString m_strRegistryKey;
};

// CWinApp with the extended start-up of the newer framework. The flag asks
// for resource updates to be merged smartly; there is nothing here for it to
// act on.
class CWinAppEx : public CWinApp {
  public:
    explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE)
        : m_bResourceSmartUpdate(bResourceSmartUpdate) {}

    BOOL InitInstance() override { return CWinApp::InitInstance(); }

  protected:
    BOOL m_bResourceSmartUpdate;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// Prepares the hosting of embedded controls. This dialog hosts only common
// controls, which need nothing; the call is kept so start-up reads as usual.
void AfxEnableControlContainer();
