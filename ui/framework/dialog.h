// CDialog: a modal dialog made from a dialog template resource. Messages go
// through the message map of the most derived class; commands the dialog does
// not handle go on to the application object.
#pragma once

#include <windows.h>

#include "ui/framework/data_exchange.h"
#include "ui/framework/wnd.h"

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog until EndDialog; its result, or -1 when it cannot be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Exchanges data between members and controls; FALSE if it was refused.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Called once the controls exist; TRUE lets the system focus the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Messages whose result the dialog procedure returns itself instead of
    // through DWLP_MSGRESULT.
    static bool ReturnsResultDirectly(UINT message);
};
