// Test hooks for failing reads and writes (and, on Windows, the output
// place's steps by handle) on purpose. Never set by the product unless a
// test asks for it in the environment (below): while no hook is installed,
// File::Read, File::ReadAt, File::Write and WriteFileAt pay one relaxed
// atomic load.
// A test installs a hook before it starts a job and removes it after the job
// has ended; the hook runs on the reading thread before every Read or ReadAt
// call (one call each, whatever the backend does inside). Returning false makes
// that call fail outright, delivering no bytes and leaving the file alone; the
// hook may also change the file itself (shrink it, say) and return true.
// The write hook runs the same way before every Write, on the writing thread;
// returning false fails that write with the system's input/output error.
// On Linux a third hook makes output places refuse anonymous temporary files,
// and a fourth fails the writes of a placed output at their offsets.
#pragma once

#include <atomic>
#include <cerrno>
#ifndef _WIN32
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace platform {

using ReadFaultHook = bool (*)();

inline std::atomic<ReadFaultHook> g_readFaultHook{nullptr};

// True when the read about to be made may go ahead.
inline bool ReadMayProceed() {
    const ReadFaultHook hook = g_readFaultHook.load(std::memory_order_relaxed);
    return hook == nullptr || hook();
}

using WriteFaultHook = bool (*)();

// The system's error code of a write the hook fails.
#ifdef _WIN32
inline constexpr unsigned long kWriteFaultError = 29;  // ERROR_WRITE_FAULT
#else
inline constexpr unsigned long kWriteFaultError = EIO;
#endif

inline std::atomic<WriteFaultHook> g_writeFaultHook{nullptr};

// True when the write about to be made may go ahead.
inline bool WriteMayProceed() {
    const WriteFaultHook hook = g_writeFaultHook.load(std::memory_order_relaxed);
    return hook == nullptr || hook();
}

#ifndef _WIN32
// While this holds an error code, an output place's O_TMPFILE open fails
// with it, as on a file system without anonymous files (vfat, NFS): the
// place falls back to a named temporary file, or reports the error. A unit
// test sets it; a whole program gets EOPNOTSUPP from
// KORVANE_TEST_NO_TMPFILE=1 in its environment, read once.
inline std::atomic<int> g_tmpfileRefusal{0};

// The error an O_TMPFILE open is to fail with; 0 lets it go ahead.
inline int TmpfileRefusal() {
    static const int fromEnvironment = [] {
        const char* v = std::getenv("KORVANE_TEST_NO_TMPFILE");
        return v != nullptr && std::strcmp(v, "1") == 0 ? EOPNOTSUPP : 0;
    }();
    const int set = g_tmpfileRefusal.load(std::memory_order_relaxed);
    return set != 0 ? set : fromEnvironment;
}

// Runs before every WriteFileAt (the writes of a file whose space was
// reserved, each block's at its offset), on the thread that writes, with the
// write's offset and length; may run on several threads at once. Returns 0
// to let the write go ahead, or the error code it is to fail with, without
// writing a byte: EIO, or ENOSPC as from a file system that granted the
// reservation and then lacks the space after all.
using WriteAtFaultHook = int (*)(std::uint64_t at, std::size_t n);

inline std::atomic<WriteAtFaultHook> g_writeAtFaultHook{nullptr};

// The error the write of `n` bytes at `at` is to fail with; 0 lets it go ahead.
inline int WriteAtRefusal(std::uint64_t at, std::size_t n) {
    const WriteAtFaultHook hook = g_writeAtFaultHook.load(std::memory_order_relaxed);
    return hook == nullptr ? 0 : hook(at, n);
}
#else
// A gate for the reads of a whole program, so that a test in another process
// can hold a job inside a read, as a unit test does with its own hook. When
// KORVANE_TEST_READ_GATE names a manual-reset event (and NAME.held another
// event), every read first looks at the gate: while it is shut, the read sets
// NAME.held and waits until the gate is opened. KORVANE_TEST_READ_GATE_PASS,
// a decimal count, lets that many first reads go ahead whatever the gate, so
// that a job can be held part-way through its file. Installs the read hook
// only when both events exist; the program calls it once, before any read.
void InstallReadGateFromEnvironment();

// The step by handle that the Windows output place finds refused, as on a
// system or share without it, so that its way by name is tested too: marking
// the temporary file delete-on-close, or moving it while open.
enum class ByHandleFault { kNone, kMark, kRename };

inline std::atomic<ByHandleFault> g_byHandleFault{ByHandleFault::kNone};
#endif

}  // namespace platform
