// CKorvaneApp: the application object. It prepares the common controls and
// runs the main dialog modally; the application ends when the dialog ends.
#pragma once

#include "ui/framework/afx.h"

class CKorvaneApp : public CWinAppEx {
  public:
    CKorvaneApp();
    ~CKorvaneApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKorvaneApp theApp;
