/*
 * Turns a row choice into a window of rows and measures chosen channels over such a window, one
 * after another or on several threads. The threaded way sizes the results first, then lets each
 * thread draw record indices from a shared counter and fill the slot of that index. Once the
 * threads have ended, the calling thread measures what is still not marked done, so a thread that
 * fails costs time, not results.
 */
#include "conv/measure/capture_measures.h"

#include <algorithm>
#include <atomic>

#include "platform/thread.h"

ConvStatus MeasureWindow(const RowChoice& choice, std::uint32_t rows, double frequency,
                         std::uint32_t& first, std::uint32_t& end) {
    // Only the two ends are copied: the choice's other fields stay at their defaults and do not
    // affect the window. `first` and `end` are set whatever the status.
    RowChoice window;
    window.from = choice.from;
    window.to = choice.to;
    RowPlan plan;
    const ConvStatus status = PlanRows(window, rows, frequency, plan);
    first = plan.first;
    end = plan.end;
    return status;
}

ConvStatus MeasureCapture(platform::File& file, const WfmHeader& header,
                          const std::vector<WfmChannel>& channels,
                          const std::vector<std::size_t>& records, std::uint32_t first,
                          std::uint32_t end, std::vector<NamedMeasures>& out) {
    out.clear();
    for (std::size_t j : records) {
        const WfmChannel& c = channels.at(j);
        NamedMeasures named{.channel = ChannelName(c), .measures = {}};
        // A short read ends the pass, leaving in `out` the records measured before it.
        if (!MeasureChannel(file, c, first, end, header.samplingFrequency, named.measures))
            return kConvReadShort;
        out.push_back(std::move(named));
    }
    return kConvOk;
}

namespace {

// What the threads share: the channels to measure, taken one at a time.
struct Work {
    const std::string* path = nullptr;
    const std::vector<WfmChannel>* channels = nullptr;
    const std::vector<std::size_t>* records = nullptr;
    std::uint32_t first = 0, end = 0;
    double frequency = 0;
    std::atomic<std::size_t> next{0};
    std::vector<NamedMeasures>* out = nullptr;
    // Chars, not bools: vector<bool> packs bits, and threads setting neighbouring ones would race.
    std::vector<char> done;  // per record: measured by a thread
};

unsigned KORVANE_THREAD_CALL MeasureSome(void* arg) {
    Work& w = *static_cast<Work*>(arg);
    platform::File file = platform::File::OpenRead(*w.path);
    if (!file.IsOpen()) return 0;
    // Each thread stops at its first index past the end: with 3 records and 2 threads drawing,
    // `next` finishes at 5.
    for (std::size_t i = w.next++; i < w.records->size(); i = w.next++) {
        const WfmChannel& c = w.channels->at((*w.records)[i]);
        w.done[i] =
            MeasureChannel(file, c, w.first, w.end, w.frequency, (*w.out)[i].measures) ? 1 : 0;
    }
    return 0;
}

}  // namespace

ConvStatus MeasureCaptureAtOnce(const std::string& path, platform::File& file,
                                const WfmHeader& header, const std::vector<WfmChannel>& channels,
                                const std::vector<std::size_t>& records, std::uint32_t first,
                                std::uint32_t end, unsigned threads,
                                std::vector<NamedMeasures>& out) {
    // Sized before any thread starts and not resized while they run, since they write into its
    // elements.
    out.assign(records.size(), NamedMeasures{});
    for (std::size_t i = 0; i < records.size(); ++i)
        out[i].channel = ChannelName(channels.at(records[i]));
    Work work;
    work.path = &path;
    work.channels = &channels;
    work.records = &records;
    work.first = first;
    work.end = end;
    work.frequency = header.samplingFrequency;
    work.out = &out;
    work.done.assign(records.size(), 0);
    {
        std::vector<platform::ThreadHandle> started;
        // At least one thread, but no more than records: 0 asked with 3 records gives 1, 8 gives
        // 3.
        const std::size_t count = std::min<std::size_t>(std::max(1u, threads), records.size());
        for (std::size_t t = 0; t < count; ++t) {
            platform::ThreadHandle h = platform::ThreadHandle::Start(&MeasureSome, &work, nullptr);
            if (!h.IsValid()) break;
            started.push_back(std::move(h));
        }
        // `work` lives on this stack, so every started thread must have ended before going on.
        for (platform::ThreadHandle& h : started)
            while (!h.Wait(1000)) {
            }
    }
    // What no thread measured (none started, the file did not open for it,
    // or a read came back short there): through the caller's handle.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (work.done[i]) continue;
        if (!MeasureChannel(file, channels.at(records[i]), first, end, header.samplingFrequency,
                            out[i].measures))
            return kConvReadShort;
    }
    return kConvOk;
}
