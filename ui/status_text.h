// The texts of the dialog's status line. Code 0 is success; every other
// ConvStatus code reads "文件转换失败:" and its reason, with the catch-all
// reason for codes the table does not know.
#pragma once

#include <iterator>

#include "platform/cstring.h"

namespace status_text {

inline constexpr const TCHAR_T* kNoSource = KT("请输入需要转换的二进制数据波形文件");
inline constexpr const TCHAR_T* kNoCsvPath = KT("请设置好需要保存的CSV文件路径");
inline constexpr const TCHAR_T* kSameFile = KT("CSV文件不能与二进制数据文件相同");
inline constexpr const TCHAR_T* kConverting = KT("正在转换文件...");
inline constexpr const TCHAR_T* kSuccess = KT("文件转换成功");
inline constexpr const TCHAR_T* kFailurePrefix = KT("文件转换失败:");

// Reason texts indexed by ConvStatus code; index 0 is the catch-all.
inline constexpr const TCHAR_T* kReasons[] = {
    KT("未知错误"),                      // 0, and every code the table lacks
    KT("打开二进制数据文件失败"),        // 1
    KT("二进制数据文件长度为0"),         // 2
    KT("二进制数据文件没有数据段"),      // 3
    KT("二进制数据文件头文件信息错误"),  // 4
    KT("创建CSV文件失败"),               // 5
    KT("读取二进制数据文件失败"),        // 6
    KT("不是正确的二进制数据文件"),      // 7
    KT("写入CSV文件失败"),               // 8
};

// The status line for a finished job's code.
inline CString ForOutcome(unsigned code) {
    if (code == 0) return CString(kSuccess);
    const unsigned index = code < std::size(kReasons) ? code : 0;
    CString text(kFailurePrefix);
    text += kReasons[index];
    return text;
}

}  // namespace status_text
