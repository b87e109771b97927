// What the dialog makes of the files dropped on it.
#include "ui/drop_choice.h"

#include <gtest/gtest.h>

namespace {

using Action = DropChoice::Action;

struct Case {
    const char* name;
    std::size_t count;
    const TCHAR_T* first;
    bool firstIsFolder;
    Action action;
    const TCHAR_T* source;
    const TCHAR_T* status;
};

const Case kCases[] = {
    {"one waveform file", 1, TEXT_T("C:\\data\\run 1.wfm"), false, Action::kTake,
     TEXT_T("C:\\data\\run 1.wfm"), TEXT_T("")},
    {"another extension is taken as browsing with All Files would", 1,
     TEXT_T("C:\\data\\capture.dat"), false, Action::kTake, TEXT_T("C:\\data\\capture.dat"),
     TEXT_T("")},
    {"several files: the first, and the count", 3, TEXT_T("C:\\测试 数据\\波形 1.wfm"), false,
     Action::kTake, TEXT_T("C:\\测试 数据\\波形 1.wfm"), TEXT_T("拖入了3个文件，只取第一个")},
    {"a count of two digits", 12, TEXT_T("C:\\data\\a.bin"), false, Action::kTake,
     TEXT_T("C:\\data\\a.bin"), TEXT_T("拖入了12个文件，只取第一个")},
    {"a folder", 1, TEXT_T("C:\\data"), true, Action::kRefuse, TEXT_T(""),
     TEXT_T("拖入的是文件夹，不是二进制数据文件")},
    {"a folder first, files after it", 2, TEXT_T("C:\\data"), true, Action::kRefuse, TEXT_T(""),
     TEXT_T("拖入的是文件夹，不是二进制数据文件")},
    {"nothing", 0, TEXT_T(""), false, Action::kIgnore, TEXT_T(""), TEXT_T("")},
    {"a name that could not be read", 1, TEXT_T(""), false, Action::kIgnore, TEXT_T(""),
     TEXT_T("")},
};

TEST(DropChoice, TheFirstItemDecides) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const DropChoice got = ChooseDropped(c.count, CString(c.first), c.firstIsFolder);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.source.str(), CString(c.source).str());
        EXPECT_EQ(got.status.str(), CString(c.status).str());
    }
}

}  // namespace
