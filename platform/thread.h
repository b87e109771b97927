// One OS thread, owned: _beginthreadex on Windows, POSIX threads elsewhere.
// Closing the handle without waiting lets the thread run to its end on its own.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// The calling convention _beginthreadex requires of a start routine.
#ifdef _WIN32
#define KORVANE_THREAD_CALL __stdcall
#else
#define KORVANE_THREAD_CALL
#endif

using ThreadRoutine = unsigned(KORVANE_THREAD_CALL*)(void* arg);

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

    struct State;  // the POSIX backend's shared thread state

  private:
#ifdef _WIN32
    void* m_h = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    std::shared_ptr<State> m_state;
#endif
};

}  // namespace platform
