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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(m);
    }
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
