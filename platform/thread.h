// One OS thread, owned: _beginthreadex on Windows, POSIX threads elsewhere.
// Closing the handle without waiting lets the thread run to its end on its own.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

using ThreadRoutine = unsigned (*)(void* arg);

class ThreadHandle {
public:
    ThreadHandle() = default;
    ~ThreadHandle() { Close(); }
    ThreadHandle(ThreadHandle&& other) noexcept;
    ThreadHandle& operator=(ThreadHandle&& other) noexcept;
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Starts `routine(arg)` at once; an invalid handle when the thread could not
    // be created. `id` receives the thread's identifier (0 on failure).
    static ThreadHandle Start(ThreadRoutine routine, void* arg, std::uint32_t* id);

    bool IsValid() const;
    // Waits up to `ms` milliseconds; true when the thread has ended.
    bool Wait(std::uint32_t ms);
    void Close();

private:
    struct State;
#ifdef _WIN32
    void* m_h = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    std::shared_ptr<State> m_state;
#endif
};

}  // namespace platform
