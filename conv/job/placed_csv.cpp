#include "conv/job/placed_csv.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "conv/job/block_piece.h"
#include "conv/job/row_picker.h"
#include "conv/job/unfilled_bytes.h"
#include "platform/monitor.h"
#include "platform/output_space.h"

namespace {

// Sample bytes each thread reads at once, over all channels.
constexpr std::size_t kPlacedReadBytes = std::size_t{256} << 10;

// A module's bytes that go nowhere: a thread's own module is begun only
// for its tables.
class NoPieces final : public Pieces {
  public:
    void Compose(std::size_t, Composition) override {}
    bool Put(const void*, std::size_t) override { return true; }
};

// A module's head, kept: it is written once the file's space is reserved.
class HeldPieces final : public Pieces {
  public:
    explicit HeldPieces(std::string& bytes) : m_bytes(bytes) {}
    void Compose(std::size_t bytes, Composition composition) override {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        m_bytes.resize(at + composition(m_bytes.data() + at));
    }
    bool Put(const void* bytes, std::size_t n) override {
        m_bytes.append(static_cast<const char*>(bytes), n);
        return true;
    }

  private:
    std::string& m_bytes;
};

// A module's bytes, composed in a buffer of the thread's own and copied
// into the file from `at` on, never past `end`: a composition may touch
// bytes past its text, which belong to the next block, another thread's.
class PlacedPieces final : public Pieces {
  public:
    explicit PlacedPieces(const platform::File& out) : m_out(out) {}

    void Start(std::uint64_t at, std::uint64_t end) {
        m_at = at;
        m_end = end;
    }
    // kConvOk, or how the bytes failed: a write the system refused, or more bytes
    // than measured (which are never written).
    ConvStatus Status() const { return m_status; }
    // Every measured byte, and no more, was placed.
    bool Whole() const { return m_status == kConvOk && m_at == m_end; }
    const platform::OsError& Error() const { return m_error; }

    void Compose(std::size_t bytes, Composition composition) override {
        if (m_status != kConvOk) return;
        if (m_capacity < bytes) {
            m_buffer = UnfilledBytes(bytes);
            m_capacity = bytes;
        }
        Place(m_buffer.get(), composition(m_buffer.get()));
    }
    bool Put(const void* bytes, std::size_t n) override {
        if (m_status == kConvOk) Place(static_cast<const char*>(bytes), n);
        return m_status == kConvOk;
    }

  private:
    void Place(const char* bytes, std::size_t n) {
        if (n > m_end - m_at) {
            m_status = kConvInternalError;
            return;
        }
        if (!platform::WriteFileAt(m_out, m_at, bytes, n, m_error)) {
            m_status = kConvWriteFailed;
            return;
        }
        m_at += n;
    }

    const platform::File& m_out;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::uint64_t m_at = 0, m_end = 0;
    ConvStatus m_status = kConvOk;
    platform::OsError m_error;
};

// What the threads share: the phase they are in, the next block to take,
// each block's measured bytes, the blocks done, and the first failure.
class Blocks {
  public:
    Blocks(JobObserver& observer, const std::atomic<std::int32_t>& running)
        : m_observer(observer), m_running(running) {}

    // What the threads do: wait, measure every block, compose every block,
    // or end (a phase passed or refused).
    enum class Phase { kWaiting, kMeasure, kCompose, kEnd };

    // Moves the threads on to `phase`; once they are told to end, they end.
    // The blocks are taken from the first again.
    void Begin(Phase phase) {
        platform::Monitor::Hold hold(m_monitor);
        if (m_phase != Phase::kEnd) m_phase = phase;
        m_next.store(1);
        m_monitor.NotifyAll();
    }
    // Waits until the threads are told to go on to `phase` (true) or to end.
    bool Await(Phase phase) {
        platform::Monitor::Hold hold(m_monitor);
        m_monitor.WaitUntil([&] { return m_phase == phase || m_phase == Phase::kEnd; });
        return m_phase == phase;
    }
    // A thread has measured all the blocks it took; its measures are
    // `Sizes()`'s.
    void Measured() {
        platform::Monitor::Hold hold(m_monitor);
        ++m_measured;
        m_monitor.NotifyAll();
    }
    // Waits until `threads` threads have measured.
    void AwaitMeasured(std::size_t threads) {
        platform::Monitor::Hold hold(m_monitor);
        m_monitor.WaitUntil([&] { return m_measured >= threads; });
    }
    // Each block's bytes, as measured (by the thread that took it).
    std::uint64_t* Sizes() { return m_sizes; }
    bool Failed() const { return m_failed.load(); }
    bool Stopped() const { return m_running.load() == 0; }
    // The next block to measure or compose (1-based), or 0 once there is
    // none, the job was stopped or a thread failed.
    std::uint32_t Take() {
        if (!m_running.load() || m_failed.load()) return 0;
        const std::uint32_t block = m_next.fetch_add(1);
        return block <= BlockPlan::kBlocks ? block : 0;
    }
    // Block `block` is composed: it and every block done after the blocks
    // before it are told, in order.
    void Done(std::uint32_t block, std::uint64_t rows) {
        platform::Monitor::Hold hold(m_monitor);
        m_done[block - 1] = true;
        m_rows += rows;
        while (m_told < BlockPlan::kBlocks && m_done[m_told]) {
            ++m_told;
            m_observer.Progress();
        }
    }
    void Fail(ConvStatus status, const platform::OsError& error) {
        platform::Monitor::Hold hold(m_monitor);
        if (m_status == kConvOk) {
            m_status = status;
            m_error = error;
        }
        m_failed.store(true);
    }

    PlacedCsvEnd End() {
        platform::Monitor::Hold hold(m_monitor);
        PlacedCsvEnd end;
        end.status = m_status;
        end.error = m_error;
        end.rows = m_rows;
        end.allBlocks = m_status == kConvOk && m_told == BlockPlan::kBlocks;
        return end;
    }

  private:
    JobObserver& m_observer;
    const std::atomic<std::int32_t>& m_running;
    std::atomic<std::uint32_t> m_next{1};
    std::atomic<bool> m_failed{false};
    std::uint64_t m_sizes[BlockPlan::kBlocks] = {};
    platform::Monitor m_monitor;  // guards what follows
    Phase m_phase = Phase::kWaiting;
    std::size_t m_measured = 0;
    bool m_done[BlockPlan::kBlocks] = {};
    std::uint32_t m_told = 0;
    std::uint64_t m_rows = 0;
    ConvStatus m_status = kConvOk;
    platform::OsError m_error;
};

// One thread's measures: blocks taken one after another until none is left.
void Measure(const PlacedCsv& job, platform::File& src, Blocks& blocks) {
    try {
        CsvBlockMeasure measure(job.header, job.channels, job.lengths, job.shape.plan,
                                job.shape.time, kPlacedReadBytes);
        for (std::uint32_t block = blocks.Take(); block != 0; block = blocks.Take()) {
            const ConvStatus status = measure.Block(block, src, blocks.Sizes()[block - 1]);
            if (status != kConvOk) {
                blocks.Fail(status, {});
                return;
            }
        }
    } catch (...) {
        blocks.Fail(kConvInternalError, {});
    }
}

// One thread's compositions: blocks taken one after another until none is
// left, each written at its offset in `size`.
void Compose(const PlacedCsv& job, const CsvSize& size, platform::File& src,
             const platform::File& out, Blocks& blocks) {
    try {
        const std::unique_ptr<FormatModule> module = job.format.make();
        NoPieces none;
        const ConvStatus begun = module->Begin(job.header, job.channels, job.shape, none);
        if (begun != kConvOk) {
            blocks.Fail(begun, {});
            return;
        }
        PlacedPieces pieces(out);
        const RowPlan& rows = job.shape.plan;
        std::unique_ptr<RowPicker> picker;
        if (rows.Picks()) picker = std::make_unique<RowPicker>(rows, job.channels.size());
        SampleCodes buffers(job.channels.size()), picked;
        std::vector<std::uint32_t> numbers;
        const std::size_t piece = PieceRows(kPlacedReadBytes, job.channels.size());
        for (std::uint32_t block = blocks.Take(); block != 0; block = blocks.Take()) {
            const std::uint64_t at = size.Offset(block);
            pieces.Start(at, at + size.blocks[block - 1]);
            const std::uint64_t into =
                static_cast<std::uint64_t>(rows.first) + job.plan.Offset(block);
            const std::size_t blockRows = job.plan.BytesIn(block, job.plan.longest);
            std::uint64_t composed = 0;
            for (std::size_t first = 0; first < blockRows; first += piece) {
                if (ReadBlockPiece(src, job.channels, job.lengths, job.plan, block, into, first,
                                   piece, buffers) != kConvOk) {
                    blocks.Fail(kConvReadShort, {});
                    return;
                }
                const std::size_t count = std::min(piece, blockRows - first);
                const auto row = static_cast<std::uint32_t>(into + first);
                if (picker) {
                    picker->Take(buffers, row, count, picked, numbers);
                    if (numbers.empty()) continue;
                    module->Rows(picked, numbers.size(), RowNumbers{.first = row, .list = &numbers},
                                 pieces);
                    composed += numbers.size();
                } else {
                    module->Rows(buffers, count, RowNumbers{.first = row, .list = nullptr}, pieces);
                    composed += count;
                }
                if (pieces.Status() != kConvOk) break;
            }
            if (!pieces.Whole()) {
                blocks.Fail(pieces.Status() == kConvOk ? kConvInternalError : pieces.Status(),
                            pieces.Error());
                return;
            }
            blocks.Done(block, composed);
        }
    } catch (...) {
        blocks.Fail(kConvInternalError, {});
    }
}

// A thread of the job's own: measures, then composes, as it is told.
void Work(const PlacedCsv& job, const CsvSize& size, platform::File& src, const platform::File& out,
          Blocks& blocks) {
    if (blocks.Await(Blocks::Phase::kMeasure)) {
        Measure(job, src, blocks);
        blocks.Measured();
    }
    if (blocks.Await(Blocks::Phase::kCompose)) Compose(job, size, src, out, blocks);
}

}  // namespace

std::optional<PlacedCsvEnd> WritePlacedCsv(const PlacedCsv& job, platform::File& src,
                                           const platform::File& out, JobObserver& observer,
                                           const std::atomic<std::int32_t>& running,
                                           unsigned threads,
                                           const std::function<bool(std::uint64_t)>& reserve) {
    Blocks blocks(observer, running);
    CsvSize size;  // filled once every block is measured, before any is composed
    std::vector<std::thread> others;
    // However this is left, the threads are told to end and are ended.
    struct Joined {
        Blocks& blocks;
        std::vector<std::thread>& threads;
        ~Joined() {
            blocks.Begin(Blocks::Phase::kEnd);
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    } joined{blocks, others};
    try {
        for (unsigned t = 1; t < threads; ++t)
            others.emplace_back(
                [&job, &size, &src, &out, &blocks] { Work(job, size, src, out, blocks); });
    } catch (...) {
        // Fewer threads than asked for: those there are do the work.
    }

    // The head, composed by a module of its own.
    std::string head;
    {
        const std::unique_ptr<FormatModule> module = job.format.make();
        HeldPieces held(head);
        const ConvStatus begun = module->Begin(job.header, job.channels, job.shape, held);
        if (begun != kConvOk) return std::nullopt;
    }

    // Every block measured, on every thread, before the file shows a byte:
    // whoever watches the output grow finds every thread of the job at work.
    blocks.Begin(Blocks::Phase::kMeasure);
    Measure(job, src, blocks);
    blocks.AwaitMeasured(others.size());
    // A stop while measuring: nothing was written, and nothing is kept.
    if (blocks.Stopped() && !blocks.Failed()) return PlacedCsvEnd{};
    // Samples that fall short are met again, at their block, as written.
    if (blocks.Failed()) return std::nullopt;
    size.head = head.size();
    std::copy(blocks.Sizes(), blocks.Sizes() + BlockPlan::kBlocks, size.blocks.begin());
    if (!reserve(size.Total())) return std::nullopt;

    PlacedCsvEnd end;
    PlacedPieces pieces(out);
    pieces.Start(0, size.head);
    pieces.Put(head.data(), head.size());
    if (!pieces.Whole()) {
        end.status = pieces.Status() == kConvOk ? kConvInternalError : pieces.Status();
        end.error = pieces.Error();
        return end;
    }
    blocks.Begin(Blocks::Phase::kCompose);
    Compose(job, size, src, out, blocks);
    for (std::thread& thread : others) thread.join();
    end = blocks.End();
    end.bytes = size.Total();
    return end;
}
