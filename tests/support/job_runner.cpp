/*
 * Condenses one job's run into a JobRun: the job queues events through its observer, the calling
 * thread takes them in order, and the first end destroys the job before late events are looked
 * for.
 */
#include "tests/support/job_runner.h"

#include <memory>

#include "tests/support/job_events.h"

namespace fixture {

JobRun RunJob(const CString& src, const CString& csv, const OutputRules* rules) {
    JobRun r;
    JobEvents events;
    // Built after `events`, so every return destroys the job before the observer it reports to.
    auto job = std::make_unique<CFileConv>(src, events, csv);
    if (rules) job->SetOutputRules(*rules);
    r.started = job->Start();
    if (!r.started) return r;
    // Each event restarts the 60 seconds, so they bound the silence between events and not the
    // whole run.
    while (auto e = events.Take(std::chrono::seconds(60))) {
        if (e->kind == JobEvent::kProgress) {
            ++r.progress;
        } else if (e->kind == JobEvent::kEnded) {
            ++r.doneCount;
            r.status = e->result.status;
            r.end = e->result.end;
            job.reset();  // as an owner does when the end arrives
            // Anything that still arrives is counted against the job.
            while (auto late = events.Take(std::chrono::milliseconds(50))) {
                r.orderOk = false;
                if (late->kind == JobEvent::kEnded) ++r.doneCount;
            }
            break;
        }
    }
    return r;
}

}  // namespace fixture
