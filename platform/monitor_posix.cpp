#include "platform/monitor.h"

namespace platform {

void Monitor::Lock() {
    m_mutex.lock();
}

void Monitor::Unlock() {
    m_mutex.unlock();
}

void Monitor::Wait() {
    // The lock is the caller's: adopted for the wait and handed back after.
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    m_condition.wait(lock);
    lock.release();
}

void Monitor::NotifyAll() {
    m_condition.notify_all();
}

}  // namespace platform
