#include "ui/korvane_dlg.h"

#include "conv/conv_status.h"
#include "conv/plan/plan.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "ui/csv_path_proposal.h"
#include "ui/drop_choice.h"
#include "ui/status_line_texts.h"

namespace {

constexpr wchar_t kSourceFilter[] =
    L"Binary Wave File(*.wfm; *.bin)|*.wfm;*.bin|All Files (*.*)|*.*||";
constexpr COLORREF kStatusColor = RGB(255, 0, 0);

bool IsFolder(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

CKorvaneDlg::CKorvaneDlg() : CDialog(CKorvaneDlg::IDD, nullptr) {
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

// m_pConv is already gone here: OnDestroy stops and deletes a running job
// before the window goes.
CKorvaneDlg::~CKorvaneDlg() = default;

void CKorvaneDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

// clang-format off
BEGIN_MESSAGE_MAP(CKorvaneDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXIT, OnBnClickedExit)
    ON_BN_CLICKED(IDC_BROWSE_SRC, OnBnClickedBrowseSrc)
    ON_BN_CLICKED(IDC_CONVERT, OnBnClickedConvert)
    ON_MESSAGE(WM_CONV_PROGRESS, OnConvProgress)
    ON_MESSAGE(WM_CONV_DONE, OnConvDone)
    ON_BN_CLICKED(IDC_BROWSE_DST, OnBnClickedBrowseDst)
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
    ON_WM_DROPFILES()
END_MESSAGE_MAP()
// clang-format on

BOOL CKorvaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_progress.SetRange(0, 100);
    m_progress.SetStep(1);

    DragAcceptFiles();
    // A path given at start is taken as it stands, like a typed one: when it
    // names no file, 转换 reports that as it would for any path it cannot open.
    if (!m_sourceAtStart.IsEmpty()) TakeSource(m_sourceAtStart, CString());
    return TRUE;
}

void CKorvaneDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect{};
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CKorvaneDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CKorvaneDlg::OnBnClickedExit() {
    CDialog::OnOK();
}

void CKorvaneDlg::OnBnClickedBrowseSrc() {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kSourceFilter,
                    nullptr);
    if (dlg.DoModal() != IDOK) return;

    TakeSource(dlg.GetPathName(), CString());
}

void CKorvaneDlg::OnBnClickedBrowseDst() {
    CString current;
    GetDlgItemText(IDC_DST_PATH, current);
    const CString extension = AsciiText(DefaultOutputFormat().extension);
    const CString filter = OutputFileFilter();
    CFileDialog dlg(FALSE, extension, current, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                    nullptr);
    if (dlg.DoModal() != IDOK) return;

    SetDlgItemText(IDC_DST_PATH, dlg.GetPathName());
    SetStatus(CString());
}

void CKorvaneDlg::OnBnClickedConvert() {
    CString source;
    GetDlgItemText(IDC_SRC_PATH, source);
    if (source.IsEmpty()) {
        SetStatus(status_line::kNoSource);
        return;
    }
    CString csv;
    GetDlgItemText(IDC_DST_PATH, csv);
    if (csv.IsEmpty()) {
        SetStatus(status_line::kNoCsvPath);
        return;
    }
    // Creating the CSV file would destroy the waveform file being read. The
    // test is on file identity, so other spellings of one path are caught too.
    if (platform::SameFile(platform::ToUtf8(source), platform::ToUtf8(csv))) {
        SetStatus(status_line::kSameFile);
        return;
    }

    m_pConv.reset();
    m_progress.SetPos(0);

    m_pConv = std::make_unique<CFileConv>(source, GetSafeHwnd(), csv);
    // Save As has confirmed replacing the file (or the user kept the path
    // proposed for the source). After a read or write failure the rows
    // written so far are the result; a job stopped by closing the dialog, or
    // ended by an unexpected error, leaves the CSV path as it was.
    m_pConv->SetOutputRules(plan::DialogOutputRules());
    const bool started = m_pConv->Start();
    GetDlgItem(IDC_CONVERT)->EnableWindow(FALSE);
    GetDlgItem(IDC_EXIT)->EnableWindow(FALSE);
    SetStatus(status_line::kConverting);

    // A job without a thread would never report its end; finish it here.
    if (!started) FinishJob(kConvInternalError);
}

LRESULT CKorvaneDlg::OnConvProgress(WPARAM, LPARAM lParam) {
    if (IsFromCurrentJob(lParam)) m_progress.StepIt();
    return 0;
}

LRESULT CKorvaneDlg::OnConvDone(WPARAM wParam, LPARAM lParam) {
    if (IsFromCurrentJob(lParam)) FinishJob(static_cast<ConvStatus>(wParam));
    return 0;
}

HBRUSH CKorvaneDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd->GetDlgCtrlID() == IDC_STATUS) pDC->SetTextColor(kStatusColor);
    return hbr;
}

// Enter, Esc and the close box end the dialog even while a job runs. The job
// must not outlive the window it reports to; stopped, it removes its
// unfinished file, so the CSV path keeps what it held before.
void CKorvaneDlg::OnDestroy() {
    if (m_pConv) {
        m_pConv->StopAndWait();
        m_pConv.reset();
    }
    CDialog::OnDestroy();
}

// A drop does what the browse button does, and like that button it is taken
// while a job runs: the job converts the paths it was started with, whatever
// the fields show afterwards.
void CKorvaneDlg::OnDropFiles(HDROP hDropInfo) {
    const UINT count = afx::DroppedFileCount(hDropInfo);
    const CString first = count > 0 ? afx::DroppedFileName(hDropInfo, 0) : CString();
    const DropChoice choice = ChooseDropped(count, first, IsFolder(first));
    switch (choice.action) {
        case DropChoice::Action::kTake:
            TakeSource(choice.source, choice.status);
            break;
        case DropChoice::Action::kRefuse:
            SetStatus(choice.status);
            break;
        case DropChoice::Action::kIgnore:
            break;
    }
}

bool CKorvaneDlg::IsFromCurrentJob(LPARAM lParam) const {
    return m_pConv && m_pConv->JobId() == lParam;
}

void CKorvaneDlg::FinishJob(ConvStatus code) {
    m_pConv.reset();
    GetDlgItem(IDC_CONVERT)->EnableWindow(TRUE);
    GetDlgItem(IDC_EXIT)->EnableWindow(TRUE);
    m_progress.SetPos(100);
    SetStatus(status_line::ForOutcome(code));
}

void CKorvaneDlg::SetStatus(const CString& text) {
    SetDlgItemText(IDC_STATUS, text);
}

void CKorvaneDlg::TakeSource(const CString& source, const CString& status) {
    SetDlgItemText(IDC_SRC_PATH, source);
    SetDlgItemText(IDC_DST_PATH, ProposeCsvPath(source));
    SetStatus(status);
}
