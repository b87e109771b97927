// Korvane.exe started with a file's path, as "Open with" and a file
// association start it: the file is taken as if it had been browsed.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gui/dialog_driver.h"
#include "tests/gui/korvane_process.h"
#include "tests/gui/ui_wait.h"
#include "tests/gui/wave_files.h"
#include "ui/resource.h"

namespace gui {
namespace {

struct Start {
    const char* name;
    const char* folder;              // made in the test folder first; "" for none
    const char* file;                // the waveform file, in the test folder
    const char* stem;                // the file's path without its extension
    bool relative;                   // given by name only, the program started in its folder
    std::vector<std::wstring> more;  // arguments after the path
};

TEST(StartArgument, TheFileIsTakenAsIfBrowsedAndConverts) {
    const Start starts[] = {
        {"a plain name, a further argument ignored", "", "run1.wfm", "run1", false, {L"other"}},
        {"spaces and Chinese characters",
         "测试 数据",
         "测试 数据\\波形 1.wfm",
         "测试 数据\\波形 1",
         false,
         {}},
        {"a name relative to the folder it starts in", "", "rel.bin", "rel", true, {}},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        fixture::TempDir dir;
        if (*s.folder != '\0') {
            std::filesystem::create_directory(std::filesystem::path(dir.Path(s.folder).str()));
        }
        const std::wstring src = PutFile(dir, s.file, GoodWaveform(2, 1000));
        const std::wstring csv = dir.Path(s.stem).str() + L".csv";
        std::vector<std::wstring> arguments{s.relative ? fixture::ToPath(s.file).str() : src};
        arguments.insert(arguments.end(), s.more.begin(), s.more.end());

        KorvaneProcess app(arguments, s.relative ? dir.Path("").str() : std::wstring());
        HWND dlg = app.Dialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
        EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), csv);
        EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");

        SendClick(dlg, IDC_CONVERT);
        ASSERT_TRUE(WaitForIdle(app));
        EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换成功");
        EXPECT_TRUE(fixture::FileExists(dir.PathUtf8(std::string(s.stem) + ".csv")));

        // Browsing the same file gives the same two fields.
        SetItemText(dlg, IDC_SRC_PATH, L"");
        SetItemText(dlg, IDC_DST_PATH, L"");
        PostClick(dlg, IDC_BROWSE_SRC);
        HWND open = WaitForFileDialog(app.ProcessId(), dlg);
        ASSERT_NE(open, nullptr) << "no Open dialog";
        ASSERT_TRUE(TypePathAndAccept(open, src));
        EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
        EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), csv);
    }
}

// A path that names no file is shown as given, like a typed one; 转换 then
// reports it as for any file it cannot open.
TEST(StartArgument, AMissingFileIsShownAndReportedOnConvert) {
    fixture::TempDir dir;
    const std::wstring missing = dir.Path("missing.wfm").str();

    KorvaneProcess app({missing});
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), missing);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("missing.csv").str());

    SendClick(dlg, IDC_CONVERT);
    ASSERT_TRUE(WaitForIdle(app));
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换失败:打开二进制数据文件失败");
}

}  // namespace
}  // namespace gui
