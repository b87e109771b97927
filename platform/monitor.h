// A lock and a condition waited for under it, for threads that hand work to
// each other many times a second. On Windows they are the system's slim lock
// and condition variable, which Wine serves without a round trip to its
// server (the C++ library's mutex and condition variable of MinGW took one
// for every wait and wake, a third of a conversion's time under Wine);
// elsewhere std::mutex and std::condition_variable.
#pragma once

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

namespace platform {

class Monitor {
  public:
    Monitor() = default;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock();
    void Unlock();
    // With the lock held: releases it until NotifyAll (or a spurious wake),
    // then takes it again.
    void Wait();
    void NotifyAll();

    // With the lock held: waits until `ready()` is true.
    template <class Ready>
    void WaitUntil(Ready ready) {
        while (!ready()) Wait();
    }

    // Holds the lock for its scope; Unlock and Lock let go of it in between.
    class Hold {
      public:
        explicit Hold(Monitor& monitor) : m_monitor(monitor) { m_monitor.Lock(); }
        ~Hold() {
            if (m_held) m_monitor.Unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        void Unlock() {
            m_monitor.Unlock();
            m_held = false;
        }
        void Lock() {
            m_monitor.Lock();
            m_held = true;
        }

      private:
        Monitor& m_monitor;
        bool m_held = true;
    };

  private:
#ifdef _WIN32
    void* m_lock = nullptr;       // SRWLOCK, SRWLOCK_INIT
    void* m_condition = nullptr;  // CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
#else
    std::mutex m_mutex;
    std::condition_variable m_condition;
#endif
};

}  // namespace platform
