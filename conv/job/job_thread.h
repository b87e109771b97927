// CThread: owns one worker thread that runs the object's Run().
#pragma once

#include <cstdint>

#include "platform/thread.h"

class CThread {
  public:
    CThread() = default;
    virtual ~CThread() = default;  // m_hThread closes itself
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread once; later calls do nothing. True when a thread runs
    // (or ran) for this object, false when it could not be created.
    bool Start();

    // The thread's start routine: runs Run() on `arg`, catching every exception,
    // and never touches the object after Run() returns.
    static unsigned KORVANE_THREAD_CALL ThreadEntry(void* arg);

    virtual int Run() = 0;

  protected:
    platform::ThreadHandle m_hThread;  // invalid until Start created the thread
    std::uint32_t m_nThreadId = 0;
};
