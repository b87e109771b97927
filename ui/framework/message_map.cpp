#include "ui/framework/message_map.h"

namespace afx {

const MsgMapEntry* FindEntry(const MsgMap* map, UINT message, WPARAM wParam) {
    for (; map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const MsgMapEntry* e = map->entries; e->thunk != nullptr; ++e) {
            if (message < e->message || message > e->lastMessage) continue;
            if (message == WM_COMMAND && (e->id != LOWORD(wParam) || e->code != HIWORD(wParam))) {
                continue;
            }
            return e;
        }
    }
    return nullptr;
}

}  // namespace afx
