// The dialog's messages of a conversion job, and the observer that posts
// them to its window. Windows only.
#pragma once

#include <windows.h>

#include "conv/job/job_observer.h"

// Posted after each of the job's 100 blocks. lParam is the job's id.
constexpr UINT WM_CONV_PROGRESS = WM_USER + 101;
// Posted exactly once when the job ends. wParam is the ConvStatus, lParam the job's id.
constexpr UINT WM_CONV_DONE = WM_USER + 102;
// Posted once when the output is a FIFO without a reader: the job waits for
// one, or for a stop. lParam is the job's id.
constexpr UINT WM_CONV_WAITING = WM_USER + 103;

// Posts a job's messages to one window, tagged with the job's id. Small and
// copyable: the job's thread posts the end from its own copy, since the
// window's owner may delete the job as soon as the end arrives.
class WindowNotifier final : public JobObserver {
  public:
    // A new id for each notifier: a job's messages among those of earlier jobs.
    explicit WindowNotifier(HWND window);

    LPARAM JobId() const { return m_id; }

    void Waiting() override;
    void Progress() override;
    void Ended(JobResult result) override;

  private:
    HWND m_window;
    LPARAM m_id;
};
