// The temporary files that outputs are being written into, listed where a
// stop handler that ends the process at once can still remove them. The
// list takes no lock and allocates nothing: a signal handler may read it
// while any thread changes it.
#pragma once

#include <string>
#include <utility>

namespace platform {

// Lists one temporary file for as long as it lives.
class ListedTemporary {
  public:
    ListedTemporary() = default;
    // Not listed when the list is full or the name too long for it: the file
    // is then removed only the usual way.
#ifdef _WIN32
    explicit ListedTemporary(const std::wstring& path);
#else
    // `folder` is a descriptor that stays open while the file is listed.
    ListedTemporary(int folder, const std::string& name);
#endif
    ~ListedTemporary() {
        Unlist();
    }
    ListedTemporary(ListedTemporary&& other) noexcept : m_slot(std::exchange(other.m_slot, -1)) {}
    ListedTemporary& operator=(ListedTemporary&& other) noexcept {
        if (this != &other) {
            Unlist();
            m_slot = std::exchange(other.m_slot, -1);
        }
        return *this;
    }
    ListedTemporary(const ListedTemporary&) = delete;
    ListedTemporary& operator=(const ListedTemporary&) = delete;

    bool IsListed() const {
        return m_slot >= 0;
    }
    void Unlist();

  private:
    int m_slot = -1;
};

// Removes every listed file, for a process about to end without unwinding.
// Async-signal-safe on POSIX.
void RemoveListedTemporaries();

}  // namespace platform
