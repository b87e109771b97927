// Conversions started from the dialog: success (compared byte for byte with
// the core's own output), the failures a user meets most, a file that ends
// early, and closing the program while a conversion runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gui/dialog_driver.h"
#include "tests/gui/korvane_process.h"
#include "tests/gui/screenshot.h"
#include "tests/gui/ui_wait.h"
#include "tests/gui/wave_files.h"
#include "tests/support/job_runner.h"
#include "ui/resource.h"

namespace gui {
namespace {

// Starts a conversion of src into csv and checks the dialog's busy state.
void StartConversion(const KorvaneProcess& app, const std::wstring& src, const std::wstring& csv) {
    HWND dlg = app.Dialog();
    SetItemText(dlg, IDC_SRC_PATH, src);
    SetItemText(dlg, IDC_DST_PATH, csv);
    SendClick(dlg, IDC_CONVERT);
}

TEST(Conversion, SucceedsAndWritesWhatTheCoreWrites) {
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "ok.wfm", GoodWaveform(3, 600000));
    const std::wstring csv = dir.Path("ok.csv").str();

    // What the conversion core writes for the same file.
    const auto reference = fixture::RunJob(dir.Path("ok.wfm"), dir.Path("reference.csv"));
    ASSERT_EQ(reference.status, 0u);

    // The job waits in its first read until the dialog's busy state is seen.
    ReadGate gate;
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    StartConversion(app, src, csv);
    ASSERT_TRUE(gate.WaitUntilHeld()) << "the job never read its file";
    EXPECT_FALSE(::IsWindowEnabled(app.Item(IDC_CONVERT))) << "Convert disabled while it runs";
    EXPECT_FALSE(::IsWindowEnabled(app.Item(IDC_EXIT))) << "Exit disabled while it runs";
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"正在转换文件...");
    gate.Open();

    ASSERT_TRUE(WaitForIdle(app));
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换成功");
    EXPECT_EQ(BarPos(app.Item(IDC_PROGRESS)), 100);
    EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_EXIT)));
    EXPECT_TRUE(fixture::ReadFileBytes(dir.PathUtf8("ok.csv")) ==
                fixture::ReadFileBytes(dir.PathUtf8("reference.csv")))
        << "the dialog's CSV differs from the core's";

    std::filesystem::create_directories(std::filesystem::path(WindowsPath(SCREENSHOT_DIR)));
    ::UpdateWindow(dlg);
    ::Sleep(300);
    EXPECT_TRUE(SaveWindowPng(dlg, WindowsPath(SCREENSHOT_DIR) + L"\\dialog-success.png"));

    // A second conversion restarts the bar from 0: seen while its job is
    // held before its first block.
    gate.Shut();
    SendClick(dlg, IDC_CONVERT);
    ASSERT_TRUE(gate.WaitUntilHeld()) << "the second job never read its file";
    EXPECT_EQ(BarPos(app.Item(IDC_PROGRESS)), 0);
    gate.Open();
    ASSERT_TRUE(WaitForIdle(app));
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换成功");

    // A finished CSV file stays when the program ends.
    PostKey(dlg, VK_ESCAPE);
    EXPECT_TRUE(app.WaitForExit(10000));
    EXPECT_TRUE(fixture::FileExists(dir.PathUtf8("ok.csv")));
}

struct Failure {
    const char* name;
    std::vector<std::uint8_t> (*bytes)();
    bool csvInMissingFolder;
    const wchar_t* status;
};

TEST(Conversion, FailuresShowTheirFullText) {
    const Failure failures[] = {
        {"not a waveform file", &NotWaveform, false, L"文件转换失败:不是正确的二进制数据文件"},
        {"no data section", &NoDataSection, false, L"文件转换失败:二进制数据文件没有数据段"},
        {"CSV folder missing", [] { return GoodWaveform(1, 1000); }, true,
         L"文件转换失败:创建CSV文件失败"},
    };
    fixture::TempDir dir;
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const std::wstring src = PutFile(dir, "in.wfm", f.bytes());
        const std::string csvName = f.csvInMissingFolder ? "missing\\out.csv" : "out.csv";
        StartConversion(app, src, dir.Path(csvName).str());
        ASSERT_TRUE(WaitForIdle(app));
        EXPECT_EQ(ItemText(dlg, IDC_STATUS), f.status);
        EXPECT_EQ(BarPos(app.Item(IDC_PROGRESS)), 100) << "the bar is full after a failure";
        EXPECT_TRUE(::IsWindowEnabled(app.Item(IDC_EXIT)));
        EXPECT_FALSE(fixture::FileExists(dir.PathUtf8(csvName))) << "no CSV file is made";
    }
}

// The last line of a text file, read from its end.
std::string LastLine(const std::string& pathUtf8) {
    std::ifstream f(std::filesystem::u8path(pathUtf8), std::ios::binary);
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    const std::streamoff take = std::min<std::streamoff>(size, 256);
    std::string tail(static_cast<size_t>(take), '\0');
    f.seekg(size - take);
    f.read(tail.data(), static_cast<std::streamsize>(take));
    if (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0)
        tail.resize(tail.size() - 2);
    const size_t start = tail.rfind('\n');
    return start == std::string::npos ? tail : tail.substr(start + 1);
}

// Names in the folder that belong to the job's temporary files.
std::vector<std::string> Temporaries(const fixture::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::u8path(dir.PathUtf8(""))))
        if (e.path().filename().string().find(".korvane-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

TEST(Conversion, ClosingWhileItRunsKeepsWhatThePathHeldBefore) {
    struct Way {
        const char* name;
        void (*close)(HWND dlg);
        bool earlierFile;  // a CSV file of an earlier conversion is at the path
    };
    const Way ways[] = {
        {"Esc", [](HWND dlg) { PostKey(dlg, VK_ESCAPE); }, false},
        {"close box", [](HWND dlg) { ::PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
        {"Enter", [](HWND dlg) { PostKey(dlg, VK_RETURN); }, true},
    };
    // The close is posted as soon as Convert has returned, while the job runs
    // (a few hundred milliseconds for this file). The Wine prefix of the tests
    // leaves windows unmanaged: with no window manager on the virtual display,
    // Wine would otherwise wait two seconds for one whenever a window hides,
    // and the job would be done before the dialog got to its close.
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "long.wfm", GoodWaveform(2, 30000000));
    const std::vector<std::uint8_t> earlier = {'N', 'u', 'm', ',', 'C', 'H', '1', '\r', '\n'};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::wstring csv = dir.Path("long.csv").str();
        std::filesystem::remove(std::filesystem::u8path(dir.PathUtf8("long.csv")));
        if (way.earlierFile) fixture::WriteFileBytes(dir.PathUtf8("long.csv"), earlier);
        KorvaneProcess app;
        HWND dlg = app.Dialog();
        ASSERT_NE(dlg, nullptr);
        StartConversion(app, src, csv);
        ASSERT_EQ(ItemText(dlg, IDC_STATUS), L"正在转换文件...");
        ASSERT_FALSE(::IsWindowEnabled(app.Item(IDC_CONVERT)));

        const ULONGLONG before = ::GetTickCount64();
        way.close(dlg);
        ASSERT_TRUE(app.WaitForExit(15000)) << "the program did not end";
        const ULONGLONG took = ::GetTickCount64() - before;
        EXPECT_LT(took, 5000u) << "ending took " << took << " ms";
        // The job was stopped at a block boundary and its unfinished file
        // removed before the window went: the path holds what it held.
        if (way.earlierFile) {
            EXPECT_TRUE(fixture::ReadFileBytes(dir.PathUtf8("long.csv")) == earlier)
                << "the earlier file was replaced, last line: "
                << LastLine(dir.PathUtf8("long.csv"));
        } else {
            EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("long.csv")))
                << "unfinished CSV left, last line: " << LastLine(dir.PathUtf8("long.csv"));
        }
        EXPECT_TRUE(Temporaries(dir).empty());
    }
}

// A waveform file that ends early (status 6): the rows converted before the
// failing block are the result, in place of the earlier file at the path.
TEST(Conversion, AShortReadLeavesTheRowsWrittenSoFar) {
    fixture::TempDir dir;
    auto bytes = GoodWaveform(2, 100000);
    PutFile(dir, "whole.wfm", bytes);
    bytes.resize(bytes.size() - 2500);  // the second channel ends 2500 samples early
    const std::wstring src = PutFile(dir, "cut.wfm", bytes);
    const auto reference = fixture::RunJob(dir.Path("whole.wfm"), dir.Path("whole.csv"));
    ASSERT_EQ(reference.status, 0u);
    const std::string whole = fixture::ReadFileText(dir.PathUtf8("whole.csv"));
    fixture::WriteFileBytes(dir.PathUtf8("out.csv"), {'o', 'l', 'd'});

    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    StartConversion(app, src, dir.Path("out.csv").str());
    ASSERT_TRUE(WaitForIdle(app));
    EXPECT_EQ(ItemText(dlg, IDC_STATUS), L"文件转换失败:读取二进制数据文件失败");
    const std::string rows = fixture::ReadFileText(dir.PathUtf8("out.csv"));
    // Blocks 1 to 97 of 1000 rows each, after the 21-line metadata block.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 21 + 97000);
    EXPECT_TRUE(rows == whole.substr(0, rows.size())) << "not a prefix of the whole result";
    EXPECT_TRUE(Temporaries(dir).empty());
    PostKey(dlg, VK_ESCAPE);
    EXPECT_TRUE(app.WaitForExit(10000));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// The dialog keeps up with its job: the bar is seen between 0 and 100 while
// a long conversion runs, and it never goes back.
TEST(Conversion, TheBarAdvancesWhileTheJobRuns) {
    fixture::TempDir dir;
    const std::wstring src = PutFile(dir, "long.wfm", GoodWaveform(2, 20000000));
    KorvaneProcess app;
    HWND dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    StartConversion(app, src, dir.Path("long.csv").str());
    const ULONGLONG start = ::GetTickCount64();
    int last = 0, between = 0;
    bool backwards = false;
    std::string trace;
    while (!::IsWindowEnabled(app.Item(IDC_CONVERT)) && ::GetTickCount64() - start < kJobTimeout) {
        const int pos = BarPos(app.Item(IDC_PROGRESS));
        if (pos != last) trace += std::to_string(pos) + " ";
        backwards |= pos < last;
        between += pos > 0 && pos < 100;
        last = pos;
        ::Sleep(5);
    }
    EXPECT_GT(between, 0) << trace;
    EXPECT_FALSE(backwards) << trace;
}

}  // namespace
}  // namespace gui
