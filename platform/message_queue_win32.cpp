#include <windows.h>

#include "platform/message_queue.h"

namespace platform {

bool PostNotify(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(target, msg, wParam, lParam) != 0;
}

// A message-only window: the job posts to it exactly as it posts to a dialog,
// and the owner's thread takes the messages from its own queue.
MessageQueue::MessageQueue()
    : m_hwnd(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr)) {}

MessageQueue::~MessageQueue() {
    if (m_hwnd) DestroyWindow(m_hwnd);
}

HWND MessageQueue::Handle() {
    return m_hwnd;
}

bool MessageQueue::Post(const Message& m) {
    return PostNotify(m_hwnd, m.msg, m.wParam, m.lParam);
}

std::optional<Message> MessageQueue::Take(std::chrono::milliseconds timeout) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, m_hwnd, 0, 0, PM_REMOVE))
            return Message{msg.message, msg.wParam, msg.lParam};
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return std::nullopt;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_POSTMESSAGE,
                                    MWMO_INPUTAVAILABLE);
    }
}

}  // namespace platform
