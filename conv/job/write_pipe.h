// The path of an output's bytes to its file. The output's sink hands over
// each piece as a composition (a function that composes the piece into a
// buffer) and the pipe composes and writes the pieces in order.
//
// Overlapped, two lanes (threads of the pipe's own) take the pieces in turn:
// each composes its piece while the other writes the one before, then writes
// its own. Each piece is composed and written by the same thread, so its
// bytes stay in that processor's cache: handing composed bytes to another
// thread to write made the composition twice as slow where processors do not
// share a cache. A small piece while nothing is in flight is composed and
// written on the caller's thread, so a small output starts no thread. Inline,
// every piece is composed and written before Compose returns.
//
// Markers run in order once every piece handed over before them is written,
// and before any piece after them is: the job posts a block's progress that
// way, and the sink marks where its output is whole. A failed write, or
// anything thrown by a composition, a write or a marker, ends the output
// there, in the output's order: the pieces before it are still written,
// nothing after it is, and no marker after it runs. The caller learns of it
// from Status, Settle or Drain; nothing thrown on a lane leaves it, and a
// throw ends the pipe with kConvInternalError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "conv/conv_status.h"
#include "platform/file.h"
#include "platform/monitor.h"
#include "platform/os_error.h"

enum class Writing {
    kInline,      // on the calling thread, as each piece is handed over
    kOverlapped,  // on the pipe's two lanes, while the caller goes on
};

class WritePipe {
  public:
    // Composes a piece into `out`, which holds the bytes the composition was
    // handed over with, and returns the bytes it composed.
    using Composition = std::function<std::size_t(char* out)>;
    // Pieces from this size on go to a lane even when nothing is in flight.
    static constexpr std::size_t kOverlapBytes = std::size_t{256} << 10;

    WritePipe(platform::File& file, Writing writing);
    // Composes and writes what was handed over (unless a write failed), then
    // ends the lanes: a job that ends by an exception keeps its whole blocks.
    ~WritePipe();
    WritePipe(const WritePipe&) = delete;
    WritePipe& operator=(const WritePipe&) = delete;

    // Hands over the next piece, at most `bytes` long. Overlapped, the
    // composition runs later on a lane: what it reads must stay as it is
    // until Settle.
    void Compose(std::size_t bytes, Composition composition);
    // Copies `n` bytes and hands them over as a piece: for the few bytes of
    // headers and ends. False once a write has failed.
    bool Put(const void* bytes, std::size_t n);
    // Runs `marker` once everything handed over before it is written, and
    // before anything handed over after it is; never after a failure.
    void AfterWritten(std::function<void()> marker);
    // Waits until every composition handed over has run. Status() after it.
    ConvStatus Settle();
    // Waits until everything handed over is written and every marker has run.
    ConvStatus Drain();

    // kConvOk, kConvWriteFailed after a failed or short write, or
    // kConvInternalError when something threw on a lane.
    ConvStatus Status() const;
    // The system's reason for the failed write, taken on the thread that made it.
    platform::OsError Error() const;
    // Bytes written whole so far; after Drain, every byte handed over.
    std::uint64_t Written() const;

    // Settles when it goes: compositions that read the caller's sample codes
    // are done before the codes can change or go, however the format's Rows
    // is left.
    class SettleOnExit {
      public:
        explicit SettleOnExit(WritePipe& pipe) : m_pipe(pipe) {}
        ~SettleOnExit() { m_pipe.Settle(); }
        SettleOnExit(const SettleOnExit&) = delete;
        SettleOnExit& operator=(const SettleOnExit&) = delete;

      private:
        WritePipe& m_pipe;
    };

  private:
    // A piece in a lane's hands: its buffer, reused from piece to piece.
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    struct Piece {
        std::uint64_t seq = 0;  // its place in the output
        std::size_t bytes = 0;
        Composition composition;
    };
    struct Marker {
        std::uint64_t after = 0;  // runs once the piece of this seq is written
        std::function<void()> run;
    };

    // Starts the lanes at the first piece they take (called with the lock
    // held); false when no thread could be had.
    bool StartLanes();
    void Lane();
    // Composes and writes one piece in its turn, then runs the markers after
    // it; a failure (or a skipped piece after one) still passes the turn on.
    void Perform(Piece& piece, Buffer& buffer);
    bool Write(std::uint64_t seq, const char* bytes, std::size_t n);
    // False when the marker threw: a failure at the piece of `seq`.
    bool RunMarker(std::uint64_t seq, const std::function<void()>& marker);
    // True while no failure came at or before the piece of this seq.
    bool PrecedesFailure(std::uint64_t seq) const;
    // A failure at the piece of this seq (a marker's: the seq after it).
    void Fail(std::uint64_t seq, ConvStatus status, platform::OsError error);

    platform::File& m_file;
    const bool m_overlapped;
    Buffer m_inline;  // the buffer of pieces composed on the caller's thread

    // Guards what follows; notified whenever any of it changes.
    mutable platform::Monitor m_monitor;
    std::deque<Piece> m_queue;     // handed over, not yet taken by a lane
    std::deque<Marker> m_markers;  // in order of `after`
    std::uint64_t m_next = 0;      // the seq of the next piece handed over
    std::uint64_t m_turn = 0;      // the seq of the next piece to write
    std::size_t m_composing = 0;   // compositions handed over and not yet run
    bool m_closing = false;
    std::uint64_t m_failedAt = UINT64_MAX;  // the seq of the first failure in order
    ConvStatus m_status = kConvOk;          // its status
    platform::OsError m_error;
    std::uint64_t m_written = 0;
    std::vector<std::thread> m_lanes;  // empty when inline
};
