// Choosing the two files through the system's Open and Save As dialogs, by
// typing into their file name box as a user would.
#include <gtest/gtest.h>

#include "tests/gui/dialog_driver.h"
#include "tests/gui/korvane_process.h"
#include "tests/gui/wave_files.h"
#include "ui/resource.h"

namespace gui {
namespace {

// The source's name has two dots so that the cut can be told apart: run.1.wfm must propose
// run.1.csv, not run.csv.
TEST(Browse, OpenFillsTheSourceProposesTheCsvAndClearsTheStatus) {
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "run.1.wfm", GoodWaveform(1, 1000));
    const std::wstring stem = dir.Path("run.1").str();

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SendClick(dlg, IDC_CONVERT);  // leaves a status text to be cleared
    ASSERT_NE(ItemText(dlg, IDC_STATUS), L"");
    // A path from an earlier choice, to show that picking a source overwrites the CSV box even
    // when it is already filled.
    SetItemText(dlg, IDC_DST_PATH, L"C:\\picked\\earlier.csv");

    // Posted, not sent as for Convert: the click opens a modal dialog, and a sent click would come
    // back only after that dialog had closed, leaving nobody to type into it.
    PostClick(dlg, IDC_BROWSE_SRC);
    HWND open = WaitForFileDialog(app.ProcessId(), dlg);
    ASSERT_NE(open, nullptr) << "no Open dialog";
    ASSERT_TRUE(TypePathAndAccept(open, src));

    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), src);
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), stem + L".csv") << "cut at the last dot, .csv added";
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
}

// Neither path box is filled beforehand, so both must still be empty after the cancel, and the
// status must be the very text read before the dialog opened.
TEST(Browse, CancelledOpenChangesNothing) {
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SendClick(dlg, IDC_CONVERT);
    const std::wstring status = ItemText(dlg, IDC_STATUS);

    PostClick(dlg, IDC_BROWSE_SRC);
    HWND open = WaitForFileDialog(app.ProcessId(), dlg);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(Cancel(open));
    EXPECT_EQ(ItemText(dlg, IDC_SRC_PATH), L"");
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), L"");
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), status);
}

// The box starts with one name and another is typed, so the final check can only pass if the
// dialog's answer replaced the proposal.
TEST(Browse, SaveAsReplacesTheCsvPathAndClearsTheStatus) {
    fixture::TempDir dir;
    const std::wstring chosen = dir.Path("chosen.csv").str();

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    SetItemText(dlg, IDC_DST_PATH, dir.Path("proposed.csv").str());
    SendClick(dlg, IDC_CONVERT);  // "no source" in the status line
    ASSERT_NE(ItemText(dlg, IDC_STATUS), L"");

    PostClick(dlg, IDC_BROWSE_DST);
    HWND save = WaitForFileDialog(app.ProcessId(), dlg);
    ASSERT_NE(save, nullptr) << "no Save As dialog";
    // The current CSV path is offered as the initial file name.
    EXPECT_NE(Text(FileNameBox(save)).find(L"proposed"), std::wstring::npos);
    // Nothing is created at the chosen path, so the dialog has no existing file to ask about
    // overwriting.
    ASSERT_TRUE(TypePathAndAccept(save, chosen));

    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), chosen);
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"");
}

// The CSV box is left empty and the typed name has no extension, so the .csv in the result can
// come neither from an earlier path nor from the typing.
TEST(Browse, SaveAsAddsTheCsvExtension) {
    fixture::TempDir dir;
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);

    PostClick(dlg, IDC_BROWSE_DST);
    HWND save = WaitForFileDialog(app.ProcessId(), dlg);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(TypePathAndAccept(save, dir.Path("noext").str()));
    EXPECT_EQ(ItemText(dlg, IDC_DST_PATH), dir.Path("noext.csv").str());
}

}  // namespace
}  // namespace gui
