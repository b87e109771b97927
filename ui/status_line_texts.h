// The texts of the dialog's status line: its prompts, and for a finished job
// the text of its code (success, or "文件转换失败:" and the reason; the
// catch-all reason for a code it has no text of).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <iterator>

#include "conv/conv_status.h"
#include "platform/cstring.h"

namespace status_line {

inline constexpr const TCHAR_T* kNoSource = TEXT_T("请输入需要转换的二进制数据波形文件");
inline constexpr const TCHAR_T* kNoCsvPath = TEXT_T("请设置好需要保存的CSV文件路径");
inline constexpr const TCHAR_T* kSameFile = TEXT_T("CSV文件不能与二进制数据文件相同");
inline constexpr const TCHAR_T* kConverting = TEXT_T("正在转换文件...");
inline constexpr const TCHAR_T* kDroppedFolder = TEXT_T("拖入的是文件夹，不是二进制数据文件");

// Several files dropped on the dialog at once: only the first is taken.
inline CString DroppedSeveral(std::size_t count) {
    const std::string digits = std::to_string(count);
    CString::String text = TEXT_T("拖入了");
    text.append(digits.begin(), digits.end());
    text += TEXT_T("个文件，只取第一个");
    return CString(std::move(text));
}

// The status line for a finished job's code. An internal error, and the codes
// of choices the dialog never makes (another format, a time column, rows:
// 10 to 12), read as the catch-all, as any code unknown here.
inline CString ForOutcome(std::uint32_t code) {
    static constexpr const TCHAR_T* kByCode[] = {
        TEXT_T("文件转换成功"),
        TEXT_T("文件转换失败:打开二进制数据文件失败"),
        TEXT_T("文件转换失败:二进制数据文件长度为0"),
        TEXT_T("文件转换失败:二进制数据文件没有数据段"),
        TEXT_T("文件转换失败:二进制数据文件头文件信息错误"),
        TEXT_T("文件转换失败:创建CSV文件失败"),
        TEXT_T("文件转换失败:读取二进制数据文件失败"),
        TEXT_T("文件转换失败:不是正确的二进制数据文件"),
        TEXT_T("文件转换失败:写入CSV文件失败"),
    };
    static_assert(std::size(kByCode) == kConvWriteFailed + 1, "a text for each code up to 8");
    return CString(code < std::size(kByCode) ? kByCode[code] : TEXT_T("文件转换失败:未知错误"));
}

}  // namespace status_line
