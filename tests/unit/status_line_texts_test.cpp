// The dialog's status line for each outcome code of a conversion.
#include "ui/status_line_texts.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    unsigned code;
    const TCHAR_T* text;
};

const Case kCases[] = {
    {0, TEXT_T("文件转换成功")},
    {1, TEXT_T("文件转换失败:打开二进制数据文件失败")},
    {2, TEXT_T("文件转换失败:二进制数据文件长度为0")},
    {3, TEXT_T("文件转换失败:二进制数据文件没有数据段")},
    {4, TEXT_T("文件转换失败:二进制数据文件头文件信息错误")},
    {5, TEXT_T("文件转换失败:创建CSV文件失败")},
    {6, TEXT_T("文件转换失败:读取二进制数据文件失败")},
    {7, TEXT_T("文件转换失败:不是正确的二进制数据文件")},
    {8, TEXT_T("文件转换失败:写入CSV文件失败")},
    {9, TEXT_T("文件转换失败:未知错误")},
    {10, TEXT_T("文件转换失败:未知错误")},
    {0xFFFFFFFFu, TEXT_T("文件转换失败:未知错误")},
};

TEST(StatusText, EveryOutcomeHasItsText) {
    for (const Case& c : kCases) {
        EXPECT_EQ(status_line::ForOutcome(c.code).str(), CString(c.text).str()) << c.code;
    }
}

}  // namespace
