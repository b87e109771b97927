// A job's observer that queues what the job tells, for the test's thread to
// take in order, as an owner of the job would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "conv/job/job_observer.h"

namespace fixture {

struct JobEvent {
    enum Kind { kWaiting, kProgress, kEnded };
    Kind kind;
    JobResult result;  // of kEnded
};

class JobEvents final : public JobObserver {
  public:
    void Waiting() override { Push({JobEvent::kWaiting, {}}); }
    void Progress() override { Push({JobEvent::kProgress, {}}); }
    void Ended(JobResult result) override { Push({JobEvent::kEnded, std::move(result)}); }

    // Waits up to `timeout` for the next event; nothing on time-out.
    std::optional<JobEvent> Take(std::chrono::milliseconds timeout);

  private:
    void Push(JobEvent event);

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<JobEvent> m_events;
};

// An observer for a job that is never started (its row writing alone is tested).
JobObserver& Unobserved();

}  // namespace fixture
