// Dialog data exchange: the direction of one UpdateData pass and the binding
// of control wrappers to the dialog's controls.
#pragma once

#include <windows.h>

class CWnd;

class CDataExchange {
  public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls -> members; FALSE: members -> controls
    CWnd* m_pDlgWnd;
};

// Binds `rControl` to the dialog's control `nIDC` the first time it is called.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
