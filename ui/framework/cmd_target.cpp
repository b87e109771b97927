#include "ui/framework/cmd_target.h"

bool CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const afx::MsgMapEntry* entry = afx::FindEntry(GetMessageMap(), message, wParam);
    if (entry == nullptr) return false;
    *result = entry->thunk(this, message, wParam, lParam);
    return true;
}

const afx::MsgMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const afx::MsgMap* CCmdTarget::GetThisMessageMap() {
    static const afx::MsgMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const afx::MsgMap map = {nullptr, entries};
    return &map;
}
