#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/temporary_files.h"

namespace platform {

namespace {

#ifdef _WIN32
using Char = wchar_t;
constexpr std::size_t kNameCapacity = 1024;  // a full path, its end included
#else
using Char = char;
constexpr std::size_t kNameCapacity = 256;  // a name in its folder, its end included
#endif
// More than the jobs a batch runs at once (-j takes up to 256).
constexpr std::size_t kSlots = 512;
// Attempts to read a slot that is changing meanwhile: the change may be
// made by the very thread the handler interrupted, and so never end.
constexpr int kReadAttempts = 64;

static_assert(std::atomic<Char>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// One listed file. Its owner changes the entry between two steps of
// `version`, which is odd meanwhile; a reader keeps what it copied only when
// the version was the same even number before and after (a sequence lock).
// All zero at first, so the table takes no room in the program file.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<std::uint32_t> version{0};
    std::atomic<int> folder{0};
    std::array<std::atomic<Char>, kNameCapacity> name{};  // ends with 0; empty when unlisted
};

std::array<Slot, kSlots> g_slots;

template <typename Change>
void Rewrite(Slot& slot, Change change) {
    const std::uint32_t v = slot.version.load(std::memory_order_relaxed);
    slot.version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    slot.version.store(v + 2, std::memory_order_release);
}

// Copies the slot's entry; false when it is empty or kept changing.
bool Read(const Slot& slot, int& folder, Char (&name)[kNameCapacity]) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const std::uint32_t before = slot.version.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        folder = slot.folder.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < kNameCapacity; ++i) {
            name[i] = slot.name[i].load(std::memory_order_relaxed);
            if (name[i] == 0) break;
        }
        name[kNameCapacity - 1] = 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) == before) return name[0] != 0;
    }
    return false;
}

int List(int folder, const Char* name, std::size_t length) {
    if (length == 0 || length >= kNameCapacity) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.taken.exchange(true, std::memory_order_acquire)) continue;
        Rewrite(slot, [&] {
            slot.folder.store(folder, std::memory_order_relaxed);
            for (std::size_t c = 0; c < length; ++c)
                slot.name[c].store(name[c], std::memory_order_relaxed);
            slot.name[length].store(0, std::memory_order_relaxed);
        });
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

#ifdef _WIN32
ListedTemporary::ListedTemporary(const std::wstring& path)
    : m_slot(List(-1, path.c_str(), path.size())) {}
#else
ListedTemporary::ListedTemporary(int folder, const std::string& name)
    : m_slot(List(folder, name.c_str(), name.size())) {}
#endif

void ListedTemporary::Unlist() {
    if (m_slot < 0) return;
    Slot& slot = g_slots[static_cast<std::size_t>(m_slot)];
    Rewrite(slot, [&] { slot.name[0].store(0, std::memory_order_relaxed); });
    slot.taken.store(false, std::memory_order_release);
    m_slot = -1;
}

void RemoveListedTemporaries() {
    for (const Slot& slot : g_slots) {
        int folder = 0;
        Char name[kNameCapacity];
        if (!Read(slot, folder, name)) continue;
#ifdef _WIN32
        // A file still open is removed once its last handle closes, which
        // ending the process does.
        DeleteFileW(name);
#else
        ::unlinkat(folder, name, 0);
#endif
    }
}

}  // namespace platform
