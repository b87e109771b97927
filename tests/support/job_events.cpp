#include "tests/support/job_events.h"

namespace fixture {

void JobEvents::Push(JobEvent event) {
    // Notified under the lock: the test may destroy the queue as soon as it
    // has taken the job's last event.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
    m_ready.notify_one();
}

std::optional<JobEvent> JobEvents::Take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, timeout, [&] { return !m_events.empty(); })) return std::nullopt;
    JobEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

JobObserver& Unobserved() {
    static JobEvents events;
    return events;
}

}  // namespace fixture
