// Message maps: a static table of entries per class, searched in declared
// order, then the base class's table, up to CCmdTarget. Each entry carries a
// small captureless adaptor that casts the target to the declaring class and
// calls its handler with the message's parameters unpacked.
#pragma once

#include <windows.h>

class CCmdTarget;

namespace afx {

using HandlerThunk = LRESULT (*)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam);

struct MsgMapEntry {
    UINT message;        // first message of the range the entry answers
    UINT lastMessage;    // last message of that range (same as `message` for one)
    UINT code;           // WM_COMMAND only: notification code
    UINT id;             // WM_COMMAND only: control or command id
    HandlerThunk thunk;  // null marks the end of a table
};

struct MsgMap {
    const MsgMap* (*base)();  // null for the root of the hierarchy
    const MsgMapEntry* entries;
};

// The entry of `map` (or of its bases) that answers the message, or null.
const MsgMapEntry* FindEntry(const MsgMap* map, UINT message, WPARAM wParam);

}  // namespace afx

// The macros build table rows; clang-format would split them beyond reading.
// clang-format off

// Declares the class's table and the virtual that returns it.
#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const afx::MsgMap* GetThisMessageMap();         \
    const afx::MsgMap* GetMessageMap() const override;     \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const afx::MsgMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const afx::MsgMap* theClass::GetThisMessageMap() {                                  \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const afx::MsgMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                        \
            {0, 0, 0, 0, nullptr}};                                              \
        static const afx::MsgMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                             \
    }

// The adaptor of one entry: `body` sees `self` (the declaring class) and the
// message's parameters.
#define AFX_THUNK(body)                                                              \
    [](CCmdTarget* target, [[maybe_unused]] UINT message,                            \
       [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT {  \
        [[maybe_unused]] auto* self = static_cast<ThisClass*>(target);               \
        body                                                                         \
    }

// void memberFxn(): a command (menu, accelerator or button) with the given id.
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, WM_COMMAND, 0, static_cast<UINT>(id), AFX_THUNK(self->memberFxn(); return 0;)},

// void memberFxn(): a click on the push button with the given id.
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), \
     AFX_THUNK(self->memberFxn(); return 0;)},

// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(msg, memberFxn) \
    {msg, msg, 0, 0, AFX_THUNK(return self->memberFxn(wParam, lParam);)},

// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, WM_PAINT, 0, 0, AFX_THUNK(self->OnPaint(); return 0;)},

// void OnDestroy()
#define ON_WM_DESTROY() {WM_DESTROY, WM_DESTROY, 0, 0, AFX_THUNK(self->OnDestroy(); return 0;)},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, WM_QUERYDRAGICON, 0, 0, \
     AFX_THUNK(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)},

// HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor), for every
// WM_CTLCOLORxxx; nCtlColor is one of the CTLCOLOR_xxx values.
#define ON_WM_CTLCOLOR() \
    {WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, 0, 0, \
     AFX_THUNK(return afx::DispatchCtlColor(self, &ThisClass::OnCtlColor, message, wParam, lParam);)},

// void OnDropFiles(HDROP hDropInfo), for a window that accepts dropped files;
// the drop is released (DragFinish) when the handler returns.
#define ON_WM_DROPFILES() \
    {WM_DROPFILES, WM_DROPFILES, 0, 0, \
     AFX_THUNK(return afx::DispatchDropFiles(self, &ThisClass::OnDropFiles, wParam);)},

// clang-format on
