// CKorvaneDlg: the main dialog. The user picks the waveform file and the CSV
// path, starts a conversion, watches the bar and reads the outcome in the red
// status line. The dialog owns at most one conversion job at a time.
#pragma once

#include <memory>

#include "conv/job/file_conv.h"
#include "platform/cstring.h"
#include "ui/framework/afx.h"
#include "ui/resource.h"

class CKorvaneDlg : public CDialog {
  public:
    CKorvaneDlg();
    ~CKorvaneDlg() override;

    enum { IDD = IDD_KORVANE_DIALOG };

    // A waveform file to take when the dialog opens, as if it had been picked
    // with the browse button (the program was started with its path).
    void SetSourceAtStart(const CString& path) { m_sourceAtStart = path; }

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedExit();
    void OnBnClickedBrowseSrc();
    void OnBnClickedConvert();
    LRESULT OnConvProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnConvDone(WPARAM wParam, LPARAM lParam);
    void OnBnClickedBrowseDst();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy();
    void OnDropFiles(HDROP hDropInfo);

    DECLARE_MESSAGE_MAP()

  private:
    // True when the message (its lParam) comes from the job the dialog holds;
    // messages of a job deleted earlier are ignored.
    bool IsFromCurrentJob(LPARAM lParam) const;
    // Deletes the job, re-enables Convert and Exit, fills the bar and shows the
    // outcome of `code`.
    void FinishJob(ConvStatus code);
    void SetStatus(const CString& text);
    // Fills the source field with `source`, proposes the CSV path for it and
    // shows `status` (empty: the line is cleared). Browsing, a drop and a path
    // given at start all take a file through here.
    void TakeSource(const CString& source, const CString& status);

    HICON m_hIcon;
    CProgressCtrl m_progress;
    std::unique_ptr<CFileConv> m_pConv;
    CString m_sourceAtStart;
};
