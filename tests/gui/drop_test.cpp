// Files dropped on the dialog from Explorer: one is taken as if browsed,
// several give the first and a word on it, a folder is refused, and a drop
// while a job runs leaves the job its paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "tests/gui/dialog_driver.h"
#include "tests/gui/korvane_process.h"
#include "tests/gui/ui_wait.h"
#include "tests/gui/wave_files.h"
#include "ui/resource.h"

namespace gui {
namespace {

TEST(Drop, OneFileIsTakenAsIfBrowsed) {
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "run.1.wfm", GoodWaveform(1, 1000));

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    // What Explorer looks at before it drops anything on a window.
    EXPECT_TRUE(::GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    SendClick(dlg, IDC_CONVERT);  // leaves a status text to be cleared
    ASSERT_NE(ItemText(dlg, IDC_STATUS), L"");

    ASSERT_TRUE(DropFiles(app.ProcessId(), dlg, {src}));
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("run.1.csv").str());
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
}

TEST(Drop, OfSeveralFilesTheFirstIsTakenAndTheStatusLineSaysSo) {
    fixture::TempDir dir;
    const std::wstring first = PutFile(dir, "first.wfm", GoodWaveform(1, 1000));
    const std::wstring second = PutFile(dir, "second.wfm", GoodWaveform(1, 1000));
    const std::wstring third = PutFile(dir, "third.bin", GoodWaveform(1, 1000));

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(DropFiles(app.ProcessId(), dlg, {first, second, third}));
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), first);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("first.csv").str());
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"拖入了3个文件，只取第一个");
}

TEST(Drop, AFolderIsRefusedAndTheFieldsStay) {
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "kept.wfm", GoodWaveform(1, 1000));
    const std::wstring csv = dir.Path("kept.csv").str();

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SetItemText(dlg, IDC_SRC_PATH, src);
    SetItemText(dlg, IDC_DST_PATH, csv);

    const std::wstring folder = dir.Path("captures").str();
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(folder)));
    ASSERT_TRUE(DropFiles(app.ProcessId(), dlg, {folder, src}));
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), csv);
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"拖入的是文件夹，不是二进制数据文件");
}

// Like the browse button, a drop is taken while a job runs; the job goes on
// converting the files it was started with.
TEST(Drop, WhileAJobRunsTheJobKeepsItsPaths) {
    fixture::TempDir dir;
    const std::wstring big = PutFile(dir, "big.wfm", GoodWaveform(4, 200000));
    const std::wstring other = PutFile(dir, "other.wfm", GoodWaveform(1, 1000));

    // The job waits in its first read until the drop has been handled.
    ReadGate gate;
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SetItemText(dlg, IDC_SRC_PATH, big);
    SetItemText(dlg, IDC_DST_PATH, dir.Path("big.csv").str());
    SendClick(dlg, IDC_CONVERT);
    ASSERT_TRUE(gate.WaitUntilHeld()) << "the job never read its file";

    ASSERT_TRUE(DropFiles(app.ProcessId(), dlg, {other}));
    EXPECT_FALSE(::IsWindowEnabled(app.Item(IDC_CONVERT))) << "the drop ended the job";
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), other);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("other.csv").str());
    EXPECT_FALSE(::IsWindowEnabled(app.Item(IDC_EXIT)));

    gate.Open();
    ASSERT_TRUE(WaitForIdle(app));
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换成功");
    EXPECT_TRUE(fixture::FileExists(dir.PathUtf8("big.csv")));
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("other.csv")));
}

}  // namespace
}  // namespace gui
