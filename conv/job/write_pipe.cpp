#include "conv/job/write_pipe.h"

#include <cstring>
#include <utility>

#include "conv/job/unfilled_bytes.h"

namespace {

// Two lanes: one composes while the other writes. More would only queue for
// the file, whose writes are made one at a time in the output's order.
constexpr int kLanes = 2;

}  // namespace

WritePipe::WritePipe(platform::File& file, Writing writing)
    : m_file(file), m_overlapped(writing == Writing::kOverlapped) {}

WritePipe::~WritePipe() {
    {
        platform::Monitor::Hold hold(m_monitor);
        m_closing = true;
    }
    m_monitor.NotifyAll();
    for (std::thread& lane : m_lanes) lane.join();
}

void WritePipe::Compose(std::size_t bytes, Composition composition) {
    Piece piece;
    bool here;
    {
        platform::Monitor::Hold hold(m_monitor);
        piece = Piece{m_next, bytes, std::move(composition)};
        // A small piece while nothing is in flight is composed and written
        // here: the two wake-ups of handing it to a lane would cost more than
        // its overlap saves.
        const bool idle = m_turn == piece.seq;
        here = !m_overlapped || (bytes < kOverlapBytes && idle) || !StartLanes();
        // Counted once queued: a queue that cannot grow (out of memory)
        // throws here with nothing changed, so no wait is left hanging.
        if (!here) m_queue.push_back(std::move(piece));
        ++m_next;
        ++m_composing;
    }
    if (here) {
        Perform(piece, m_inline);
    } else {
        m_monitor.NotifyAll();
    }
}

bool WritePipe::StartLanes() {
    if (m_lanes.empty()) {
        try {
            m_lanes.reserve(kLanes);
            for (int i = 0; i < kLanes; ++i) m_lanes.emplace_back(&WritePipe::Lane, this);
        } catch (...) {
            // Fewer lanes, or none: the same bytes, with less or no overlap.
        }
    }
    return !m_lanes.empty();
}

bool WritePipe::Put(const void* bytes, std::size_t n) {
    if (n != 0) {
        const auto* p = static_cast<const char*>(bytes);
        Compose(n, [copy = std::vector<char>(p, p + n)](char* out) {
            std::memcpy(out, copy.data(), copy.size());
            return copy.size();
        });
    }
    return Status() == kConvOk;
}

void WritePipe::AfterWritten(std::function<void()> marker) {
    platform::Monitor::Hold hold(m_monitor);
    if (m_turn != m_next) {
        m_markers.push_back({m_next - 1, std::move(marker)});
        return;
    }
    // Everything handed over is written, and nothing else is in flight.
    const bool ok = m_status == kConvOk;
    hold.Unlock();
    if (ok) RunMarker(m_next, marker);
}

ConvStatus WritePipe::Settle() {
    platform::Monitor::Hold hold(m_monitor);
    m_monitor.WaitUntil([this] { return m_composing == 0; });
    return m_status;
}

ConvStatus WritePipe::Drain() {
    platform::Monitor::Hold hold(m_monitor);
    m_monitor.WaitUntil([this] { return m_turn == m_next; });
    return m_status;
}

ConvStatus WritePipe::Status() const {
    platform::Monitor::Hold hold(m_monitor);
    return m_status;
}

platform::OsError WritePipe::Error() const {
    platform::Monitor::Hold hold(m_monitor);
    return m_error;
}

std::uint64_t WritePipe::Written() const {
    platform::Monitor::Hold hold(m_monitor);
    return m_written;
}

void WritePipe::Lane() {
    Buffer buffer;  // this lane's own: its bytes stay in this processor's cache
    platform::Monitor::Hold hold(m_monitor);
    for (;;) {
        m_monitor.WaitUntil([this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty()) return;  // closing, with everything handed over written
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        hold.Unlock();
        Perform(piece, buffer);
        hold.Lock();
    }
}

void WritePipe::Perform(Piece& piece, Buffer& buffer) {
    std::size_t n = 0;
    bool composed = false;
    if (PrecedesFailure(piece.seq)) {
        try {
            if (buffer.capacity < piece.bytes) {
                // Not zero-filled: only the pages the piece reaches are touched.
                buffer.bytes = UnfilledBytes(piece.bytes);
                buffer.capacity = piece.bytes;
            }
            n = piece.composition(buffer.bytes.get());
            composed = true;
        } catch (...) {
            Fail(piece.seq, kConvInternalError, {});
        }
    }
    piece.composition = nullptr;  // its captures go before Settle returns

    platform::Monitor::Hold hold(m_monitor);
    --m_composing;
    m_monitor.NotifyAll();
    m_monitor.WaitUntil([&] { return m_turn == piece.seq; });
    const bool write = composed && piece.seq < m_failedAt;
    hold.Unlock();
    const bool written = write && Write(piece.seq, buffer.bytes.get(), n);
    hold.Lock();
    // The turn stays here until the markers after this piece have run, those
    // handed over while it was written too: nothing after them is written
    // before they see the output as it stands.
    // A failure at a later piece (composed on the other lane) leaves the
    // markers before it to run; a marker that throws, the ones after it not.
    bool run = written;
    while (!m_markers.empty() && m_markers.front().after <= piece.seq) {
        std::function<void()> marker = std::move(m_markers.front().run);
        m_markers.pop_front();
        hold.Unlock();
        run = run && PrecedesFailure(piece.seq) && RunMarker(piece.seq + 1, marker);
        marker = nullptr;  // its captures go before the turn passes on
        hold.Lock();
    }
    ++m_turn;
    m_monitor.NotifyAll();
}

bool WritePipe::Write(std::uint64_t seq, const char* bytes, std::size_t n) {
    if (n == 0) return true;
    try {
        if (m_file.Write(bytes, n) != n) {
            Fail(seq, kConvWriteFailed, platform::OsError::Last());
            return false;
        }
    } catch (...) {
        Fail(seq, kConvInternalError, {});
        return false;
    }
    platform::Monitor::Hold hold(m_monitor);
    m_written += n;
    return true;
}

bool WritePipe::RunMarker(std::uint64_t seq, const std::function<void()>& marker) {
    try {
        marker();
        return true;
    } catch (...) {
        Fail(seq, kConvInternalError, {});
        return false;
    }
}

bool WritePipe::PrecedesFailure(std::uint64_t seq) const {
    platform::Monitor::Hold hold(m_monitor);
    return seq < m_failedAt;
}

void WritePipe::Fail(std::uint64_t seq, ConvStatus status, platform::OsError error) {
    platform::Monitor::Hold hold(m_monitor);
    // The failure first in the output's order counts, whichever lane saw its
    // failure first: the pieces before it are still written.
    if (seq >= m_failedAt) return;
    m_failedAt = seq;
    m_status = status;
    m_error = error;
}
