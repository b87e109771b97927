/*
 * Posts each of a job's events to one window without waiting for it to be handled, tagged with an
 * id from a process-wide atomic counter that starts at 1.
 */
#include "conv/job/window_notifier_win32.h"

#include <atomic>
#include <cstdint>

namespace {

LPARAM NextJobId() {
    static std::atomic<std::int32_t> next{1};
    return static_cast<LPARAM>(next++);
}

}  // namespace

WindowNotifier::WindowNotifier(HWND window) : m_window(window), m_id(NextJobId()) {}

void WindowNotifier::Waiting() {
    PostMessageW(m_window, WM_CONV_WAITING, 0, m_id);
}

void WindowNotifier::Progress() {
    PostMessageW(m_window, WM_CONV_PROGRESS, 0, m_id);
}

void WindowNotifier::Ended(JobResult result) {
    PostMessageW(m_window, WM_CONV_DONE, result.status, m_id);
}
