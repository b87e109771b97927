#include <windows.h>

#include "platform/monitor.h"

namespace platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

PSRWLOCK AsLock(void*& storage) {
    return reinterpret_cast<PSRWLOCK>(&storage);
}

PCONDITION_VARIABLE AsCondition(void*& storage) {
    return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

}  // namespace

void Monitor::Lock() {
    AcquireSRWLockExclusive(AsLock(m_lock));
}

void Monitor::Unlock() {
    ReleaseSRWLockExclusive(AsLock(m_lock));
}

void Monitor::Wait() {
    SleepConditionVariableSRW(AsCondition(m_condition), AsLock(m_lock), INFINITE, 0);
}

void Monitor::NotifyAll() {
    WakeAllConditionVariable(AsCondition(m_condition));
}

}  // namespace platform
