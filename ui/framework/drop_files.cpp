#include "ui/framework/drop_files.h"

#include <string>

namespace afx {

namespace {
constexpr UINT kCountQuery = 0xFFFFFFFF;
}

UINT DroppedFileCount(HDROP hDropInfo) {
    return ::DragQueryFileW(hDropInfo, kCountQuery, nullptr, 0);
}

CString DroppedFileName(HDROP hDropInfo, UINT index) {
    // The length first, so a name of any length is read whole.
    const UINT len = ::DragQueryFileW(hDropInfo, index, nullptr, 0);
    if (len == 0) return CString();
    std::wstring name(static_cast<size_t>(len) + 1, L'\0');
    const UINT got = ::DragQueryFileW(hDropInfo, index, name.data(), len + 1);
    name.resize(got);
    return CString(std::move(name));
}

}  // namespace afx
