// The texts of the dialog's status line: its own prompts here, and for a
// finished job the text of its code from the core's outcome table (success,
// or "文件转换失败:" and the reason; the catch-all reason for unknown codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "conv/job/outcome.h"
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

// The status line for a finished job's code.
inline CString ForOutcome(std::uint32_t code) {
    return CString(OutcomeFor(code).dialog);
}

}  // namespace status_line
