// Files dropped on the dialog from Explorer: one is taken as if browsed,
// several give the first and a word on it, a folder is refused.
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
    SendClick(dlg, IDC_CONVERT);  // leaves a status text to be cleared
    ASSERT_NE(ItemText(dlg, IDC_STATUS), L"");

    ASSERT_TRUE(DropFiles(app.ProcessId(), dlg, {src}));
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("run.1.csv").str());
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
}

}  // namespace
}  // namespace gui
