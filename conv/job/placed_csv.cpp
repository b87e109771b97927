#include "conv/job/placed_csv.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

// What the threads share: the next block to take, the blocks done, and
// the first failure.
class Blocks {
  public:
    Blocks(JobObserver& observer, const std::atomic<std::int32_t>& running)
        : m_observer(observer), m_running(running) {}

    // Lets the threads waiting in AwaitStart go (`go`), or end without work;
    // only the first call counts.
    void Start(bool go) {
        platform::Monitor::Hold hold(m_monitor);
        if (m_gate == Gate::kWaiting) m_gate = go ? Gate::kGo : Gate::kNone;
        m_monitor.NotifyAll();
    }
    // Waits until Start; true when there is work.
    bool AwaitStart() {
        platform::Monitor::Hold hold(m_monitor);
        m_monitor.WaitUntil([this] { return m_gate != Gate::kWaiting; });
        return m_gate == Gate::kGo;
    }
    // The next block to compose (1-based), or 0 once there is none, the job
    // was stopped or a thread failed.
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
    platform::Monitor m_monitor;  // guards what follows
    enum class Gate { kWaiting, kGo, kNone };
    Gate m_gate = Gate::kWaiting;
    bool m_done[BlockPlan::kBlocks] = {};
    std::uint32_t m_told = 0;
    std::uint64_t m_rows = 0;
    ConvStatus m_status = kConvOk;
    platform::OsError m_error;
};

// One thread's work: blocks taken one after another until none is left.
void Compose(const PlacedCsv& job, platform::File& src, const platform::File& out, Blocks& blocks) {
    if (!blocks.AwaitStart()) return;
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
        const std::size_t piece = std::max<std::size_t>(
            1, kPlacedReadBytes / std::max<std::size_t>(1, job.channels.size()));
        for (std::uint32_t block = blocks.Take(); block != 0; block = blocks.Take()) {
            const std::uint64_t at = job.size.Offset(block);
            pieces.Start(at, at + job.size.blocks[block - 1]);
            const std::uint64_t into =
                static_cast<std::uint64_t>(rows.first) + job.plan.Offset(block);
            const std::size_t blockRows = job.plan.BytesIn(block, job.plan.longest);
            std::uint64_t composed = 0;
            for (std::size_t first = 0; first < blockRows; first += piece) {
                for (std::size_t j = 0; j < job.channels.size(); ++j) {
                    const std::uint32_t n = job.plan.BytesIn(block, job.lengths[j]);
                    std::vector<std::uint8_t>& buf = buffers[j];
                    buf.clear();
                    if (n <= first) continue;
                    const std::size_t count = std::min<std::size_t>(piece, n - first);
                    buf.resize(count);
                    if (src.ReadAt(job.channels[j].dataOffset + into + first, buf.data(), count) !=
                        count) {
                        blocks.Fail(kConvReadShort, {});
                        return;
                    }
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

}  // namespace

std::optional<PlacedCsvEnd> WritePlacedCsv(const PlacedCsv& job, platform::File& src,
                                           const platform::File& out, JobObserver& observer,
                                           const std::atomic<std::int32_t>& running,
                                           unsigned threads, const std::function<bool()>& reserve) {
    Blocks blocks(observer, running);
    std::vector<std::thread> others;
    // However this is left, the threads are let go and ended.
    struct Joined {
        Blocks& blocks;
        std::vector<std::thread>& threads;
        ~Joined() {
            blocks.Start(false);
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    } joined{blocks, others};
    try {
        for (unsigned t = 1; t < threads; ++t)
            others.emplace_back([&job, &src, &out, &blocks] { Compose(job, src, out, blocks); });
    } catch (...) {
        // Fewer threads than asked for: those there are do the work.
    }
    // The threads are there before the file shows its size: whoever watches
    // the output grow finds every thread of the job already at work.
    if (!reserve()) return std::nullopt;
    // The head, composed by a module of its own at the file's start.
    PlacedCsvEnd end;
    {
        const std::unique_ptr<FormatModule> module = job.format.make();
        PlacedPieces pieces(out);
        pieces.Start(0, job.size.head);
        end.status = module->Begin(job.header, job.channels, job.shape, pieces);
        if (end.status == kConvOk && !pieces.Whole())
            end.status = pieces.Status() == kConvOk ? kConvInternalError : pieces.Status();
        end.error = pieces.Error();
        if (end.status != kConvOk) return end;
    }
    blocks.Start(true);
    Compose(job, src, out, blocks);
    for (std::thread& thread : others) thread.join();
    return blocks.End();
}
