#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/thread.h"

namespace platform {

// Shared between the handle and the running thread, so either may go first.
struct ThreadHandle::State {
    ThreadRoutine routine = nullptr;
    void* arg = nullptr;
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    bool joinable = true;
};

namespace {

void* Trampoline(void* p) {
    // The thread keeps its own reference until it has said it ended.
    std::unique_ptr<std::shared_ptr<ThreadHandle::State>> holder(
        static_cast<std::shared_ptr<ThreadHandle::State>*>(p));
    std::shared_ptr<ThreadHandle::State> state = std::move(*holder);
    holder.reset();
    state->routine(state->arg);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended = true;
    }
    state->cv.notify_all();
    return nullptr;
}

}  // namespace

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept : m_state(std::move(other.m_state)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ThreadHandle ThreadHandle::Start(ThreadRoutine routine, void* arg, std::uint32_t* id) {
    static std::atomic<std::uint32_t> nextId{1};
    if (id) *id = 0;
    ThreadHandle h;
    auto state = std::make_shared<State>();
    state->routine = routine;
    state->arg = arg;
    auto holder = std::make_unique<std::shared_ptr<State>>(state);
    if (pthread_create(&state->thread, nullptr, Trampoline, holder.get()) != 0) return h;
    holder.release();  // the thread owns it now
    h.m_state = std::move(state);
    if (id) *id = nextId++;
    return h;
}

bool ThreadHandle::IsValid() const {
    return m_state != nullptr;
}

bool ThreadHandle::Wait(std::uint32_t ms) {
    if (!m_state) return true;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_state->ended; }))
        return false;
    if (m_state->joinable) {
        m_state->joinable = false;
        lock.unlock();
        pthread_join(m_state->thread, nullptr);
    }
    return true;
}

void ThreadHandle::Close() {
    if (!m_state) return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->joinable) {
            // Not waited for: let it finish on its own.
            m_state->joinable = false;
            pthread_detach(m_state->thread);
        }
    }
    m_state.reset();
}

}  // namespace platform
