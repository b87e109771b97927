#include "tests/support/job_runner.h"

#include <memory>

#include "platform/message_queue.h"

namespace fixture {

JobResult RunJob(const CString& src, const CString& csv, const OutputRules* rules) {
    JobResult r;
    platform::MessageQueue queue;
    auto job = std::make_unique<CFileConv>(src, queue.Handle(), csv);
    if (rules) job->SetOutputRules(*rules);
    r.started = job->Start();
    if (!r.started) return r;
    const LPARAM id = job->JobId();
    while (auto m = queue.Take(std::chrono::seconds(60))) {
        if (m->lParam != id) r.orderOk = false;
        if (m->msg == WM_CONV_PROGRESS) {
            if (r.doneCount) r.orderOk = false;
            ++r.progress;
        } else if (m->msg == WM_CONV_DONE) {
            ++r.doneCount;
            r.status = static_cast<unsigned>(m->wParam);
            job.reset();  // as an owner does in its done handler
            // Anything that still arrives is counted against the job.
            while (auto late = queue.Take(std::chrono::milliseconds(50))) {
                r.orderOk = false;
                if (late->msg == WM_CONV_DONE) ++r.doneCount;
            }
            break;
        }
    }
    return r;
}

}  // namespace fixture
