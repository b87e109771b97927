#include "web/bindings/stream_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/csv_size.h"
#include "conv/job/outcome.h"
#include "conv/plan/paths.h"
#include "conv/plan/plan.h"
#include "conv/wfm/open_waveform.h"
#include "conv/wfm/row_choice.h"
#include "platform/file.h"

namespace {

class ProgressRelay final : public JobObserver {
  public:
    ProgressRelay(void (*progress)(), JobResult& result) : m_progress(progress), m_result(result) {}
    void Progress() override {
        if (m_progress) m_progress();
    }
    void Ended(JobResult result) override { m_result = std::move(result); }

  private:
    void (*m_progress)();
    JobResult& m_result;
};

// The file's folder and name: the job runs in its folder, so that the
// sentences name the file as wfm2csv run beside it names it.
std::pair<std::string, std::string> FolderAndName(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos) return {".", source};
    return {slash == 0 ? "/" : source.substr(0, slash), source.substr(slash + 1)};
}

// Runs in `folder`, and goes back where it was when it ends.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) {
        char here[4096];
        if (::getcwd(here, sizeof here)) m_before = here;
        m_entered = ::chdir(folder.c_str()) == 0;
    }
    ~InFolder() {
        if (m_entered && !m_before.empty()) (void)::chdir(m_before.c_str());
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool Entered() const { return m_entered; }

  private:
    std::string m_before;
    bool m_entered = false;
};

// The characters of the rows' numbers in a CSV (each row's number in the
// capture, in decimal): those of every `every`th row of the window, counted
// a run of numbers of as many digits at a time; a digit a row for rows
// picked by their peaks.
std::uint64_t RowNumberDigits(const RowPlan& rows) {
    if (rows.buckets > 0 || rows.every == 0) return rows.rows;
    // The rows before `at`: first + k * every < at.
    const auto before = [&rows](std::uint64_t at) {
        return (at - rows.first + rows.every - 1) / rows.every;
    };
    std::uint64_t total = 0;
    std::uint64_t low = 0, high = 10;  // the numbers of `digits` digits
    for (std::uint64_t digits = 1; low < rows.end; ++digits, low = high, high *= 10) {
        const std::uint64_t from = std::max<std::uint64_t>(low, rows.first);
        const std::uint64_t to = std::min<std::uint64_t>(high, rows.end);
        if (from < to) total += digits * (before(to) - before(from));
    }
    return total;
}

// The fewest bytes the conversion can write, without reading a sample. A
// CSV row is its number (RowNumberDigits), a comma and a cell for each
// channel (a cell holds a character at least where the channel has a sample,
// and every row has a sample of a channel as long as the capture), the time
// column's comma and text, and its line's end. The binary tables hold each
// cell as a 32-bit float at least (NaN past a channel's end), and every
// other format that holds the samples takes a byte a sample at least; the
// picture's size does not grow with the rows. 0 when the job refuses the
// file anyway or the rows are not known before it runs.
std::uint64_t LeastBytes(const plan::Conversion& c) {
    const std::string_view id = c.format->id;
    if (!c.format->samples || id == "svg") return 0;
    const OpenedWaveform& w = c.capture;
    if (w.status != kConvOk || !w.HasRecords()) return 0;
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(w.size, 0));
    for (const WfmChannel& record : w.channels)
        if (RunsPastEnd(record, size)) return 0;  // refused with its own status
    RowPlan rows;
    if (PlanRows(c.choices.rows, w.rows, w.header.samplingFrequency, rows) != kConvOk) return 0;
    std::vector<std::size_t> written = c.choices.records;
    if (written.empty())
        for (std::size_t i = 0; i < w.channels.size(); ++i) written.push_back(i);
    const std::uint64_t channels = written.size();
    if (id == "csv") {
        const auto full = static_cast<std::uint64_t>(
            std::count_if(written.begin(), written.end(), [&w](std::size_t i) {
                return i < w.channels.size() && w.channels[i].dataLength >= w.rows;
            }));
        const std::uint64_t time = c.choices.time ? 2 : 0;
        return RowNumberDigits(rows) + rows.rows * (1 + channels + full + time);
    }
    if (id == "npy" || id == "mat" || id == "wav") return rows.rows * channels * 4;
    return rows.rows * channels;
}

}  // namespace

StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)(), std::uint64_t held,
                              StreamRun run) {
    const auto [folder, name] = FolderAndName(source);
    const InFolder here(folder);
    const std::string input = here.Entered() ? name : source;

    // The boxes as wfm2csv's options: one request, resolved by the plan
    // every front end runs, so the page refuses what wfm2csv refuses, in
    // its words.
    plan::Request request;
    const std::string rowError = StreamRequest(choices, input, request);
    StreamOutcome outcome;
    const OutputFormat* named = plan::FormatOf(request);
    const OutputFormat& format = named ? *named : DefaultOutputFormat();
    // The download's name: the output wfm2csv writes beside the input.
    outcome.outputName = plan::OutputPathIn("", name, format.extension);
    const auto refuse = [&outcome](std::string sentence) {
        outcome.sentence = std::move(sentence);
        outcome.usage = true;
        return std::move(outcome);
    };
    // wfm2csv's order: the values of the row options, what the options ask, then the file.
    if (!rowError.empty()) return refuse(rowError);
    if (std::string usage = plan::CheckRequest(request); !usage.empty()) return refuse(usage);
    plan::Plan planned = plan::ResolvePlan(std::move(request));
    if (!planned.usage.empty()) return refuse(std::move(planned.usage));
    plan::Conversion& c = planned.conversions.front();
    if (const std::uint64_t least = LeastBytes(c); held > 0 && least > held) {
        outcome.tooLarge = true;
        outcome.sentence = "the output would take at least " + std::to_string(least) +
                           " bytes, more than the " + std::to_string(held) +
                           " this page can hold in memory";
        return outcome;
    }
    if (run == StreamRun::kCheckOnly) return outcome;
    if (run == StreamRun::kMeasureCsv) {
        if (std::string_view(c.format->id) != "csv") {
            outcome.result.status = kConvInternalError;
            outcome.sentence = "only a CSV is measured";
            return outcome;
        }
        const CsvSize size = MeasureCsv(c.input, c.choices);
        outcome.result.status = size.status;
        if (size.status != kConvOk) {
            outcome.sentence = OutcomeFor(size.status).reason;
            return outcome;
        }
        outcome.measured = true;
        outcome.total = size.Total();
        outcome.head = size.head;
        return outcome;
    }

    WaveformConversion job(c.input, outcome.outputName, *c.format);
    job.SetSource(std::move(c.capture));
    job.SetChoices(std::move(c.choices));
    job.SetWriting(Writing::kInline);
    job.SetOutputStream(platform::File::FromNative(::open(outputPath.c_str(), O_WRONLY)));

    ProgressRelay relay(progress, outcome.result);
    const std::atomic<std::int32_t> running{1};
    job.Run(relay, running);
    if (outcome.result.end != JobEnd::kConverted) {
        OutputNaming naming;
        naming.path = outcome.outputName;
        naming.format = c.format;
        outcome.sentence = OutcomeSentence(outcome.result, naming);
    }
    return outcome;
}
