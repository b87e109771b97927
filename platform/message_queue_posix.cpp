#include "platform/message_queue.h"

namespace platform {

bool PostNotify(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
    return target != nullptr && target->Post({msg, wParam, lParam});
}

MessageQueue::MessageQueue() = default;
MessageQueue::~MessageQueue() = default;

HWND MessageQueue::Handle() {
    return this;
}

bool MessageQueue::Post(const Message& m) {
    // Notified under the lock: the owner may destroy the queue as soon as it
    // has taken the message (a job's last, WM_CONV_DONE), so the poster must
    // be done with the condition variable before the owner can take it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(m);
    m_cv.notify_one();
    return true;
}

std::optional<Message> MessageQueue::Take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [&] { return !m_queue.empty(); })) return std::nullopt;
    Message m = m_queue.front();
    m_queue.pop_front();
    return m;
}

}  // namespace platform
