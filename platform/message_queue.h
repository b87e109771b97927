// Posting the job's notifications, and a queue that can stand where a window
// would. The job posts to an HWND: on Windows a real window (PostMessageW),
// elsewhere a MessageQueue. A MessageQueue on Windows owns a message-only
// window, so the job posts the same way whoever listens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/win_types.h"

namespace platform {

struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Posts without waiting for the receiver; false when the target is gone.
bool PostNotify(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);

// A thread-safe FIFO of messages. Anyone may post; posting never blocks.
// The owner (the thread that created it, on Windows) takes messages in order.
class MessageQueue {
  public:
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The target to hand to the job.
    HWND Handle();

    bool Post(const Message& m);
    // Waits up to `timeout` for the next message; nothing on time-out.
    std::optional<Message> Take(std::chrono::milliseconds timeout);

  private:
#ifdef _WIN32
    HWND m_hwnd = nullptr;
#else
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
#endif
};

}  // namespace platform
