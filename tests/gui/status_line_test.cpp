// The status line and the paths that never start a job: empty paths, one
// file given as both, stale job messages, the help command; and its colour.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "conv/conv_status.h"
#include "conv/job/window_notifier_win32.h"
#include "tests/gui/dialog_driver.h"
#include "tests/gui/expected_layout.h"
#include "tests/gui/korvane_process.h"
#include "tests/gui/ui_wait.h"
#include "tests/gui/wave_files.h"
#include "ui/framework/res_ids.h"
#include "ui/resource.h"

namespace gui {
namespace {

TEST(StatusLine, ConvertWithoutPathsSaysWhatIsMissing) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    HWND bar = app.Item(IDC_PROGRESS);
    ::SendMessageW(bar, PBM_SETPOS, 37, 0);

    SendClick(dlg, IDC_CONVERT);
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"请输入需要转换的二进制数据波形文件");
    EXPECT_EQ(BarPos(bar), 37) << "the bar keeps its position";
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_CONVERT)));

    SetItemText(dlg, IDC_SRC_PATH, L"C:\\data\\run1.wfm");
    SendClick(dlg, IDC_CONVERT);
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"请设置好需要保存的CSV文件路径");
    EXPECT_EQ(BarPos(bar), 37);
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_CONVERT)));
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_EXIT)));
}

TEST(StatusLine, OneFileAsSourceAndCsvIsRefused) {
    fixture::TempDir dir;
    const auto bytes = GoodWaveform(1, 5000);
    const std::wstring src = PutFile(dir, "same.csv", bytes);
    // Another spelling of the same file: identity, not text, decides.
    const std::wstring other = dir.Path(".").str() + L"\\SAME.csv";

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SetItemText(dlg, IDC_SRC_PATH, src);
    for (const std::wstring& csv : {src, other}) {
        SetItemText(dlg, IDC_DST_PATH, csv);
        SendClick(dlg, IDC_CONVERT);
        EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"CSV文件不能与二进制数据文件相同");
        EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_CONVERT)));
        EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_EXIT)));
        EXPECT_EQ(BarPos(app.Item(IDC_PROGRESS)), 0);
    }
    ::Sleep(300);
    EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8("same.csv")), bytes) << "the source is untouched";
}

// Posts a press of the source's browse button behind what was posted before,
// and waits for its file dialog: by then the dialog has handled all of that.
// The browse changes neither the bar nor the status line until a file is
// taken. Null when no file dialog opened.
HWND PostBrowseAndWait(const KorvaneProcess& app) {
    PostClick(app.Dialog(), IDC_BROWSE_SRC);
    return WaitForFileDialog(app.ProcessId(), app.Dialog());
}

TEST(StatusLine, MessagesOfNoCurrentJobAreIgnored) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    HWND bar = app.Item(IDC_PROGRESS);
    ::PostMessageW(dlg, WM_CONV_PROGRESS, 0, 12345);
    ::PostMessageW(dlg, WM_CONV_DONE, kConvNoData, 12345);
    ::PostMessageW(dlg, WM_CONV_DONE, 0, 0);
    HWND files = PostBrowseAndWait(app);
    ASSERT_NE(files, nullptr) << "the browse posted after the messages was not handled";
    EXPECT_EQ(BarPos(bar), 0);
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_CONVERT)));
    EXPECT_TRUE(Cancel(files));
}

TEST(StatusLine, HelpCommandShowsNothing) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    ::PostMessageW(dlg, WM_COMMAND, ID_HELP, 0);
    // Whatever the help command opens is open once the browse behind it is.
    HWND files = PostBrowseAndWait(app);
    ASSERT_NE(files, nullptr) << "the browse posted after the help command was not handled";
    EXPECT_FALSE(app.HasExited());
    EXPECT_EQ(OtherWindows(app.ProcessId(), dlg), std::vector<HWND>{files})
        << "a window besides the file dialog";
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
    EXPECT_TRUE(Cancel(files));
}

TEST(StatusLine, IsDrawnRedAndTheLabelsAreNot) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SendClick(dlg, IDC_CONVERT);
    ASSERT_EQ(ItemText(dlg, IDC_STATUS), L"请输入需要转换的二进制数据波形文件");
    ::UpdateWindow(dlg);

    HWND status = app.Item(IDC_STATUS);
    ColourCounts statusPixels;
    WaitUntil(5000, [&] {
        statusPixels = CountColours(status);
        return statusPixels.red > 30;
    });
    EXPECT_GT(statusPixels.red, 30) << "status text pixels in red";
    EXPECT_EQ(statusPixels.dark, 0) << "no status pixel in the usual text colour";

    for (HWND child = ::GetWindow(dlg, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!IsUnnamedId(::GetDlgCtrlID(child))) continue;  // the two labels
        const ColourCounts label = CountColours(child);
        EXPECT_GT(label.dark, 10) << "label drawn in the usual colour";
        EXPECT_EQ(label.red, 0) << "label has no red pixel";
    }
}

TEST(Closing, ExitEscEnterAndCloseBoxEndTheIdleProgram) {
    struct Way {
        const char* name;
        void (*close)(HWND dlg);
    };
    const Way ways[] = {
        {"Exit", [](HWND dlg) { PostClick(dlg, IDC_EXIT); }},
        {"Esc", [](HWND dlg) { PostKey(dlg, VK_ESCAPE); }},
        {"Enter", [](HWND dlg) { PostKey(dlg, VK_RETURN); }},
        {"close box", [](HWND dlg) { ::PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        KorvaneProcess app;
        ASSERT_NE(app.Dialog(), nullptr);
        way.close(app.Dialog());
        EXPECT_TRUE(app.WaitForExit(10000));
    }
}

}  // namespace
}  // namespace gui
