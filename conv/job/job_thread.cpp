/*
 * Start passes the object to ThreadEntry, which calls its Run on the new thread.
 */
#include "conv/job/job_thread.h"

bool CThread::Start() {
    if (!m_hThread.IsValid())
        m_hThread = platform::ThreadHandle::Start(&ThreadEntry, this, &m_nThreadId);
    return m_hThread.IsValid();
}

unsigned KORVANE_THREAD_CALL CThread::ThreadEntry(void* arg) {
    if (!arg) return 0;
    // An exception escaping a thread's start routine would end the process.
    try {
        return static_cast<unsigned>(static_cast<CThread*>(arg)->Run());
    } catch (...) {
        return 0;
    }
}
