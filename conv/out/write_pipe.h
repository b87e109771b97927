// The path of an output writer's bytes to its file. The writer composes each
// piece in place, in a buffer the pipe lends it, and sends it; overlapped, a
// writer thread of the pipe's own writes that piece while the next one is
// composed, so a conversion takes about the longer of formatting and writing
// instead of their sum. Inline, the piece is written before Send returns.
//
// Markers sent between pieces run in order once every byte sent before them
// is written: the job posts a block's progress that way, and the writer marks
// where its output is whole. After the first failed write nothing more is
// written and no marker runs; the caller learns of it from the next Take,
// from Status or from Drain. Nothing thrown on the writer thread leaves it:
// it ends the pipe with kConvInternalError.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "conv/conv_status.h"
#include "platform/file.h"
#include "platform/os_error.h"

enum class Writing {
    kInline,      // on the calling thread, as each piece is sent
    kOverlapped,  // on the pipe's writer thread, while the next piece is composed
};

class WritePipe {
  public:
    // Pieces lent at once, overlapped: one being written, one waiting, one
    // being composed. Memory stays at this many pieces whatever the output.
    static constexpr std::size_t kPieces = 3;

    WritePipe(platform::File& file, Writing writing);
    // Writes what was sent (unless a write failed), then ends the writer
    // thread: a job that ends by an exception keeps its whole blocks.
    ~WritePipe();
    WritePipe(const WritePipe&) = delete;
    WritePipe& operator=(const WritePipe&) = delete;

    // A buffer of at least `bytes` to compose the next piece in, valid until
    // Send; waits while every piece is still being written. nullptr once a
    // write has failed (see Status).
    char* Take(std::size_t bytes);
    // Sends the first `bytes` of the buffer taken last to be written.
    void Send(std::size_t bytes);
    // Copies `bytes` and sends them: for the few bytes of headers and ends.
    bool Put(const void* bytes, std::size_t n);
    // Runs `marker` once everything sent before it is written; never after a
    // failure. Inline, that is at once.
    void AfterWritten(std::function<void()> marker);
    // Waits until everything sent is written (and every marker has run).
    ConvStatus Drain();

    // kConvOk, kConvWriteFailed after a failed or short write, or
    // kConvInternalError when something threw on the writer thread.
    ConvStatus Status() const;
    // The system's reason for the failed write, taken on the thread that made it.
    platform::OsError Error() const;
    // Bytes written whole so far; after Drain, every byte sent.
    std::uint64_t Written() const;

  private:
    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    struct Item {
        std::size_t piece = 0;  // which of m_pieces, for a piece
        std::size_t bytes = 0;
        std::function<void()> marker;  // set for a marker
    };

    void WriterLoop();
    // Writes or runs one item; records a failure. Called with no lock held.
    void Perform(const Item& item);
    void Fail(ConvStatus status, platform::OsError error);

    platform::File& m_file;
    std::vector<Piece> m_pieces;
    std::vector<std::size_t> m_free;  // pieces not lent nor queued
    std::size_t m_taken = 0;          // the piece lent by the last Take

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_busy = false;  // the writer thread is performing an item
    bool m_closing = false;
    ConvStatus m_status = kConvOk;
    platform::OsError m_error;
    std::uint64_t m_written = 0;
    std::thread m_thread;  // not joinable when inline
};
