/*
 * Passes pieces from a composing thread to a file, either through a queue served by one writer
 * thread or directly inside Send. A piece index moves from m_free to the caller in Take, to
 * m_queue in Send, and back to m_free once performed. Each Take that returns a buffer must be
 * followed by its Send before the next Take. The mutex guards the lists, flags and status, while
 * buffers are filled and written without it, since an index has one holder at a time.
 */
#include "conv/out/write_pipe.h"

#include <cstring>
#include <utility>

WritePipe::WritePipe(platform::File& file, Writing writing) : m_file(file) {
    if (writing == Writing::kOverlapped) {
        try {
            m_pieces.resize(kPieces);
            m_thread = std::thread(&WritePipe::WriterLoop, this);
        } catch (...) {
            // No thread to be had: the same bytes, written inline.
        }
    }
    // Also reached when the thread failed to start, where it cuts the pieces back to the single
    // one that inline writing needs.
    if (!m_thread.joinable()) m_pieces.resize(1);
    // Needs no lock although the thread may be running: it touches m_free only after an item
    // arrives, and none can before the constructor ends.
    for (std::size_t i = m_pieces.size(); i-- > 0;) m_free.push_back(i);
}

WritePipe::~WritePipe() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

char* WritePipe::Take(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A failure must end this wait too, and it wins over a free piece.
    m_changed.wait(lock, [this] { return !m_free.empty() || m_status != kConvOk; });
    if (m_status != kConvOk) return nullptr;
    m_taken = m_free.back();
    m_free.pop_back();
    lock.unlock();
    Piece& piece = m_pieces[m_taken];
    if (piece.capacity < bytes) {
        // Not zero-filled: only the pages the text reaches are ever touched.
        piece.bytes = std::make_unique_for_overwrite<char[]>(bytes);
        piece.capacity = bytes;
    }
    return piece.bytes.get();
}

void WritePipe::Send(std::size_t bytes) {
    Item item{m_taken, bytes, {}};
    if (!m_thread.joinable()) {
        // Perform lets no exception out, so the piece goes back to m_free even after a failed
        // write.
        Perform(item);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(item.piece);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(item));
    }
    m_changed.notify_all();
}

bool WritePipe::Put(const void* bytes, std::size_t n) {
    if (n == 0) return Status() == kConvOk;
    char* piece = Take(n);
    if (!piece) return false;
    std::memcpy(piece, bytes, n);
    Send(n);
    // When overlapped, true means queued with no failure so far, not yet written.
    return Status() == kConvOk;
}

void WritePipe::AfterWritten(std::function<void()> marker) {
    Item item{0, 0, std::move(marker)};
    if (!m_thread.joinable()) {
        if (Status() == kConvOk) Perform(item);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(item));
    }
    m_changed.notify_all();
}

ConvStatus WritePipe::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, because the loop removes an item before performing it; m_busy
    // covers that gap.
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return m_status;
}

ConvStatus WritePipe::Status() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

platform::OsError WritePipe::Error() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

std::uint64_t WritePipe::Written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

void WritePipe::WriterLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty()) return;  // closing, with everything sent written
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        const bool failed = m_status != kConvOk;
        // Noted now because the marker is cleared below. A marker's piece index is a mere 0, and
        // freeing it would lend piece 0 twice.
        const bool isPiece = !item.marker;
        lock.unlock();
        // After a failure items are still taken off the queue unperformed, so that Drain and the
        // destructor finish.
        if (!failed) Perform(item);
        // The marker's captures go before Drain can return.
        item.marker = nullptr;
        lock.lock();
        if (isPiece) m_free.push_back(item.piece);
        m_busy = false;
        // Wakes Take and Drain alike, also after a failure, as Fail itself notifies nobody.
        m_changed.notify_all();
    }
}

void WritePipe::Perform(const Item& item) {
    try {
        if (item.marker) {
            item.marker();
            return;
        }
        const std::size_t n = m_file.Write(m_pieces[item.piece].bytes.get(), item.bytes);
        if (n != item.bytes) {
            Fail(kConvWriteFailed, platform::OsError::Last());
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written += n;
    } catch (...) {
        Fail(kConvInternalError, {});
    }
}

void WritePipe::Fail(ConvStatus status, platform::OsError error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first failure stays, so m_error keeps matching m_status.
    if (m_status != kConvOk) return;
    m_status = status;
    m_error = error;
}
