// The dialog's status line for each outcome code of a conversion, as the
// README's table of status codes gives it: "文件转换成功" for code 0, else
// "文件转换失败:" followed directly by the code's text.
#include "ui/status_line_texts.h"

#include <gtest/gtest.h>

namespace {

const CString::String kFailed = TEXT_T("文件转换失败:");

struct Case {
    unsigned code;
    const TCHAR_T* reason;  // the dialog text of the code's row; null for success
};

// Codes 9 to 12 are the program's own (an internal error, and choices the
// dialog never makes), and 13 and up are unknown: all read as unknown errors.
const Case kCases[] = {
    {0, nullptr},
    {1, TEXT_T("打开二进制数据文件失败")},
    {2, TEXT_T("二进制数据文件长度为0")},
    {3, TEXT_T("二进制数据文件没有数据段")},
    {4, TEXT_T("二进制数据文件头文件信息错误")},
    {5, TEXT_T("创建CSV文件失败")},
    {6, TEXT_T("读取二进制数据文件失败")},
    {7, TEXT_T("不是正确的二进制数据文件")},
    {8, TEXT_T("写入CSV文件失败")},
    {9, TEXT_T("未知错误")},
    {10, TEXT_T("未知错误")},
    {11, TEXT_T("未知错误")},
    {12, TEXT_T("未知错误")},
    {13, TEXT_T("未知错误")},
    {0xFFFFFFFFu, TEXT_T("未知错误")},
};

TEST(StatusText, EveryOutcomeHasItsText) {
    for (const Case& c : kCases) {
        const CString::String want =
            c.reason == nullptr ? CString::String(TEXT_T("文件转换成功")) : kFailed + c.reason;
        EXPECT_EQ(status_line::ForOutcome(c.code).str(), want) << c.code;
    }
}

// Codes 1 to 8 each have a failure text of their own: no two share one.
TEST(StatusText, CodesOneToEightAreTellingAndDistinct) {
    const CString::String unknown = kFailed + TEXT_T("未知错误");
    for (unsigned a = 1; a <= 8; ++a) {
        const CString::String text = status_line::ForOutcome(a).str();
        EXPECT_EQ(text.rfind(kFailed, 0), 0u) << a;
        EXPECT_GT(text.size(), kFailed.size()) << a;
        EXPECT_NE(text, unknown) << a;
        for (unsigned b = a + 1; b <= 8; ++b)
            EXPECT_NE(text, status_line::ForOutcome(b).str()) << a << " " << b;
    }
}

}  // namespace
