#include "cli/batch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "cli/batch_report.h"
#include "cli/error_line.h"
#include "cli/input_check.h"
#include "cli/options.h"
#include "cli/row_options.h"
#include "conv/conv_status.h"
#include "conv/job/file_conv.h"
#include "conv/job/job_observer.h"
#include "conv/job/outcome.h"
#include "conv/job/output_file.h"
#include "conv/plan/paths.h"
#include "platform/output_place.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace cli {

namespace {

using plan::ComparablePath;
using plan::MakeDirectories;
using plan::PathExists;
using platform::ToPath;

// One job of the batch: a planned conversion's output, or its description,
// which runs once the output has ended well, never beside it, and is kept
// with it or not at all. A description's job comes right after its output's.
struct Job {
    std::size_t conversion;  // in the plan
    bool description;        // the conversion's description, not its output
};

std::vector<Job> JobsOf(const plan::Plan& p) {
    std::vector<Job> jobs;
    jobs.reserve(p.conversions.size());
    for (std::size_t i = 0; i < p.conversions.size(); ++i) {
        jobs.push_back({.conversion = i, .description = false});
        if (p.conversions[i].description) jobs.push_back({.conversion = i, .description = true});
    }
    return jobs;
}

// What a job writes, as the batch names it.
struct JobOf {
    const plan::Conversion& conversion;
    const std::string& input;
    const std::string& output;
    const OutputFormat* format;
    bool described;      // an output whose description is the next job
    bool isDescription;  // the description of the job before
};

// What a refusal to replace an existing output tells at its end.
constexpr const char* kReplaceHint = " (use -f to replace it)";

// How often the main thread looks at the interrupt flag while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool ToStandardOutput(const JobOf& c) {
    return c.output == kStandardOutput;
}

std::string OutputName(const JobOf& c) {
    return ToStandardOutput(c) ? "standard output" : c.output;
}

std::string FileName(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

OutputNaming NamingOf(const JobOf& c) {
    return OutputNaming{c.output, ToStandardOutput(c), c.format};
}

// What a job told the batch, tagged with its conversion.
struct JobEvent {
    enum Kind { kWaiting, kProgress, kEnded };
    Kind kind;
    std::size_t index;
    JobResult result;  // of kEnded
};

// The jobs' events in the order they came: any thread pushes, the main
// thread takes.
class EventQueue {
  public:
    void Push(JobEvent event) {
        // Notified under the lock: the main thread may end the batch as soon
        // as it has taken a job's last event, so the pusher must be done with
        // the condition variable before then.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_ready.notify_one();
    }
    // Waits up to `timeout` for the next event; nothing on time-out.
    std::optional<JobEvent> Take(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_ready.wait_for(lock, timeout, [&] { return !m_events.empty(); }))
            return std::nullopt;
        JobEvent event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<JobEvent> m_events;
};

// One job's observer: what it tells goes to the queue with its conversion's index.
class JobRelay final : public JobObserver {
  public:
    JobRelay(EventQueue& queue, std::size_t index) : m_queue(queue), m_index(index) {}
    void Waiting() override { m_queue.Push({JobEvent::kWaiting, m_index, {}}); }
    void Progress() override { m_queue.Push({JobEvent::kProgress, m_index, {}}); }
    void Ended(JobResult result) override {
        m_queue.Push({JobEvent::kEnded, m_index, std::move(result)});
    }

  private:
    EventQueue& m_queue;
    std::size_t m_index;
};

class Batch {
  public:
    Batch(plan::Plan p, BatchSettings& settings, ProgressView& view)
        : m_plan(std::move(p)), m_jobs(JobsOf(m_plan)), m_settings(settings), m_view(view) {
        // No output may be any input of the run, whatever its spelling.
        for (const plan::Conversion& c : m_plan.conversions) {
            const std::optional<platform::FileId> id = c.capture.file.IsOpen()
                                                           ? platform::IdOf(c.capture.file)
                                                           : platform::IdOfPath(c.input);
            if (id) m_inputs.push_back(*id);
        }
    }

    int Run() {
        for (const UnreadFolder& f : m_settings.unreadFolders) ReportFolder(f);
        CheckInputs();
        int status = 0;
        for (;;) {
            if (m_next >= m_jobs.size() && m_running.empty()) break;
            if (platform::StopRequested()) {
                status = Interrupt();
                break;
            }
            while (m_running.size() < m_settings.jobs && m_next < m_jobs.size()) Begin(m_next++);
            if (m_running.empty()) continue;
            if (auto event = m_events.Take(kPollInterval)) Dispatch(*event);
        }
        if (status == 0) status = m_failed ? 1 : m_readerGone ? kExitReaderGone : 0;
        FinishReport(status);
        // Folders made for outputs that all failed hold nothing: they go again.
        plan::RemoveFoldersMade(m_settings.foldersMade);
        if (status == kExitInterrupted) platform::StopCleanupDone();
        return status;
    }

  private:
    struct Running {
        std::size_t index;
        std::unique_ptr<JobRelay> relay;
        std::unique_ptr<CFileConv> job;  // last: it ends before its relay goes
    };
    // A finished output waiting for its partner, and what its line shows.
    struct Held {
        OutputFile file;
        std::uint64_t bytes = 0;
        std::uint64_t rows = 0;
    };

    JobOf At(std::size_t i) const {
        const Job& job = m_jobs[i];
        const plan::Conversion& c = m_plan.conversions[job.conversion];
        if (job.description) return {c, c.input, *c.description, &DescriptionFormat(), false, true};
        return {c, c.input, c.output, c.format, c.description.has_value(), false};
    }

    // A failure whose line names no status: the output was not written,
    // which the report tells as kConvCsvCreate.
    void Fail(std::size_t i, const std::string& text) {
        m_view.Line("wfm2csv: " + At(i).input + ": " + text);
        m_failed = true;
        Record(i, kConvCsvCreate, text);
    }
    void FailStatus(std::size_t i, ConvStatus status, const std::string& reason,
                    const std::string& systemReason = {}) {
        m_view.Line(StatusLine(At(i).input, reason, status));
        m_failed = true;
        Record(i, status, reason, systemReason);
    }
    // `sameFile`: the description of the output skipped just before.
    void Skip(std::size_t i, const std::string& text, bool sameFile = false) {
        m_view.Skipped("wfm2csv: " + At(i).input + ": skipped: " + text, sameFile);
        FileOutcome outcome = OutcomeOf(i, kConvOk, "skipped: " + text);
        outcome.skipped = true;
        Report(outcome);
    }
    void Convert(std::size_t i, const Held& held) {
        const JobOf c = At(i);
        m_view.Converted(i, c.input + " -> " + OutputName(c), held.bytes, held.rows);
        FileOutcome outcome = OutcomeOf(i, kConvOk, StatusReason(kConvOk));
        outcome.rows = held.rows;
        outcome.bytes = held.bytes;
        Report(outcome);
    }

    // How conversion `i` ended, for the report and the summary's counts.
    FileOutcome OutcomeOf(std::size_t i, unsigned status, const std::string& sentence,
                          const std::string& systemReason = {}) {
        const JobOf c = At(i);
        FileOutcome outcome{c.input, c.output, c.format->id, status, sentence, systemReason};
        if (auto it = m_startedAt.find(i); it != m_startedAt.end()) {
            outcome.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second)
                    .count();
            m_startedAt.erase(it);
        }
        return outcome;
    }
    void Record(std::size_t i, unsigned status, const std::string& sentence,
                const std::string& systemReason = {}) {
        m_view.Failed(status);
        Report(OutcomeOf(i, status, sentence, systemReason));
    }
    void Report(const FileOutcome& outcome) {
        BatchReport* report = m_settings.report;
        if (!report || !report->IsOpen() || report->Write(outcome)) return;
        m_view.Line("wfm2csv: the report cannot be written any more; the batch goes on");
        m_failed = true;
    }

    void ReportFolder(const UnreadFolder& f) {
        m_view.Failed(kConvOpenFailed);
        FileOutcome outcome{.input = f.folder,
                            .output = "",
                            .format = "",
                            .status = kConvOpenFailed,
                            .sentence = f.reason,
                            .reason = {}};
        Report(outcome);
    }

    // The report goes to its path once it names every conversion that ended.
    void FinishReport(int& status) {
        BatchReport* report = m_settings.report;
        if (!report) return;
        std::string why;
        if (report->Finish(why)) return;
        m_view.Line("wfm2csv: the report cannot be completed: " + why);
        if (status == 0 || status == kExitReaderGone) status = 1;
    }

    // A mirrored output's folder, made before its first output is written.
    bool MakeOutputFolder(std::size_t i) {
        const JobOf c = At(i);
        const std::size_t length = c.conversion.outputFolderLength;
        if (length == 0) return true;
        const std::string folder = c.output.substr(0, length);
        if (folder == m_lastFolderMade) return true;
        const std::string why = MakeDirectories(folder, &m_settings.foldersMade);
        if (why.empty()) {
            m_lastFolderMade = folder;
            return true;
        }
        FailStatus(i, kConvCsvCreate, "cannot create the output folder " + folder + ": " + why,
                   why);
        m_view.Finished(i);
        return false;
    }

    // Every input that does not open is reported before anything starts,
    // with the system's reason as the job would give it.
    void CheckInputs() {
        m_unreadable.assign(m_jobs.size(), false);
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            // The plan's look at the input stands for its output and its description.
            const OpenedWaveform& opened = At(i).conversion.capture;
            if (opened.status != kConvOpenFailed) {
                m_view.InputSize(i, static_cast<std::uint64_t>(opened.size));
                continue;
            }
            const std::string why = OpenFailureReason(At(i).input, opened.openError);
            std::string reason = StatusReason(kConvOpenFailed);
            if (!why.empty()) reason += ": " + why;
            // One line per input: its description has no other reason.
            if (!At(i).isDescription)
                FailStatus(i, kConvOpenFailed, reason, why);
            else
                Record(i, kConvOpenFailed, reason, why);
            m_view.Finished(i);
            m_unreadable[i] = true;
        }
    }

    // True (and the output claimed) unless an earlier file of the run has
    // the same output: the same name in the same folder, by the folder's
    // identity, so that a linked folder or another spelling is no way round.
    // Returns the input of that earlier file when there is one.
    std::optional<std::string> ClaimOutput(std::size_t i) {
        const std::string& output = At(i).output;
        const auto claimed = [&](auto& claims, auto key) -> std::optional<std::string> {
            const auto [it, fresh] = claims.emplace(std::move(key), i);
            if (fresh) return std::nullopt;
            return At(it->second).input;
        };
        if (auto key = OutputKeyOf(output)) return claimed(m_outputKeys, *key);
        return claimed(m_outputTexts, ComparablePath(output));
    }
    void FailClaimed(std::size_t i, const std::string& earlierInput) {
        Fail(i, At(i).output + " is also the output of " + earlierInput + "; skipped");
    }

    // Checks what the job does not, then starts it.
    void Begin(std::size_t i) {
        if (m_unreadable[i]) return;
        const JobOf c = At(i);
        // A description starts when its output's job has ended well.
        if (c.isDescription) return;
        if (!MakeOutputFolder(i)) {
            if (c.described) EndUnwritten(i + 1, "since " + c.output + " is not");
            return;
        }
        if (c.described) {
            BeginPair(i);
            return;
        }
        if (auto earlier = ClaimOutput(i)) {
            FailClaimed(i, *earlier);
            m_view.Finished(i);
            return;
        }
        if (m_settings.noClobber && PathExists(c.output)) {
            Skip(i, c.output + " exists");
            m_view.Finished(i);
            return;
        }
        Start(i, false);
    }

    // An output and its description: every check that can fail before the
    // conversion fails for both, so neither is written.
    void BeginPair(std::size_t i) {
        const std::size_t d = i + 1;
        const std::string& output = At(i).output;
        const std::string& description = At(d).output;
        if (auto earlier = ClaimOutput(i)) {
            FailClaimed(i, *earlier);
            EndUnwritten(d, "since " + output + " is not");
            m_view.Finished(i);
            return;
        }
        if (auto earlier = ClaimOutput(d)) {
            FailClaimed(d, *earlier);
            EndUnwritten(i, "since its description " + description + " is not");
            m_view.Finished(d);
            return;
        }
        if (m_settings.force || !(PathExists(output) || PathExists(description))) {
            Start(i, true);
            return;
        }
        const std::size_t there = PathExists(output) ? i : d;
        const std::size_t other = there == i ? d : i;
        if (m_settings.noClobber) {
            Skip(there, At(there).output + " exists");
            Skip(other, At(other).output + ", since " + At(there).output + " exists", true);
        } else {
            Fail(there, At(there).output + " already exists" + kReplaceHint);
            Fail(other,
                 At(other).output + " not written, since " + At(there).output + " already exists");
        }
        m_view.Finished(i);
        m_view.Finished(d);
    }

    // Someone at a terminal learns once of the options that make a CSV
    // short enough for a spreadsheet.
    void HintOnce(const OutputFormat& format, std::uint64_t rows) {
        if (m_hinted || !m_view.ShowsBar()) return;
        if (const auto hint = SpreadsheetHint(format, rows)) {
            m_view.Line(*hint);
            m_hinted = true;
        }
    }

    // `i` is not written because of its partner: a line says so.
    void EndUnwritten(std::size_t i, const std::string& because) {
        Fail(i, At(i).output + " not written, " + because);
        m_view.Finished(i);
    }

    // `hold`: the job keeps its finished output aside, to be placed with its
    // partner's.
    void Start(std::size_t i, bool hold) {
        const JobOf c = At(i);
        plan::Conversion& planned = m_plan.conversions[m_jobs[i].conversion];
        auto relay = std::make_unique<JobRelay>(m_events, i);
        auto job =
            std::make_unique<CFileConv>(ToPath(c.input), *relay, ToPath(c.output), *c.format);
        // An output cut short is worse than none: scripts would take it for
        // a whole capture. So nothing unfinished is kept, and nothing is
        // replaced without -f.
        OutputRules rules = plan::BatchOutputRules(m_settings.force, m_settings.sync, m_inputs);
        rules.hold = hold;
        job->SetOutputRules(std::move(rules));
        // The input opened by the plan goes to the output's job; the
        // description's opens it again.
        if (!c.isDescription) job->SetSource(std::move(planned.capture));
        job->SetChoices(planned.choices);
        job->SetWriting(m_settings.overlapped ? Writing::kOverlapped : Writing::kInline);
        if (ToStandardOutput(c)) {
            platform::File out = platform::File::StandardOutput();
            if (!out.IsOpen()) {
                FailStatus(i, kConvCsvCreate, "there is no standard output to write to");
                m_view.Finished(i);
                return;
            }
            job->SetOutputStream(std::move(out));
        }
        if (!job->Start()) {
            FailStatus(i, kConvInternalError, "cannot start a conversion thread");
            m_view.Finished(i);
            if (c.isDescription) DropHeld(i - 1, "since its description " + c.output + " is not");
            if (c.described) EndUnwritten(i + 1, "since " + c.output + " is not");
            return;
        }
        m_running.push_back({i, std::move(relay), std::move(job)});
        m_startedAt[i] = std::chrono::steady_clock::now();
        m_view.Started(i, FileName(c.input));
    }

    void Dispatch(JobEvent& event) {
        auto it = m_running.begin();
        while (it != m_running.end() && it->index != event.index) ++it;
        if (it == m_running.end()) return;  // an event of a job already gone
        if (event.kind == JobEvent::kProgress) {
            m_view.Step(it->index);
        } else if (event.kind == JobEvent::kWaiting) {
            // Only someone at a terminal needs telling why nothing moves.
            if (m_view.ShowsBar())
                m_view.Line("wfm2csv: waiting for a reader of " + At(it->index).output + "...");
        } else {
            Running done = std::move(*it);
            m_running.erase(it);
            Done(done, std::move(event.result));
        }
    }

    void Done(Running& r, JobResult result) {
        const std::size_t i = r.index;
        const JobOf c = At(i);
        r.job->StopAndWait();
        r.job.reset();
        m_view.Finished(i);
        if (result.end == JobEnd::kConverted) {
            Held held{std::move(result.held), result.bytes, result.rows};
            if (c.described) {
                // The description is written now that its output is complete.
                m_held.emplace(i, std::move(held));
                Start(i + 1, true);
            } else if (c.isDescription) {
                PlacePair(i - 1, std::move(held));
            } else {
                Convert(i, held);
            }
            HintOnce(*c.format, held.rows);
            return;
        }
        if (result.end == JobEnd::kFailed &&
            (result.status == kConvCsvCreate || result.status == kConvWriteFailed)) {
            OutputFailed(i, result);
        } else {
            FailStatus(i, result.status, OutcomeSentence(result, NamingOf(c)),
                       result.reason.Text());
        }
        if (c.described) EndUnwritten(i + 1, "since " + c.output + " is not");
        if (c.isDescription) DropHeld(i - 1, "since its description " + c.output + " is not");
    }

    // Both outputs of the pair at `i` are settled: the description goes into
    // place first, then the output; should that fail, the description goes
    // again, where it took a free name (with -f, only a failing disk can
    // part them).
    void PlacePair(std::size_t i, Held description) {
        Held output = TakeHeld(i);
        OutputFailure why;
        if (!description.file.Place(why)) {
            OutputFailed(i + 1, PlaceFailure(why));
            EndUnwritten(i, "since its description " + At(i + 1).output + " is not");
            return;
        }
        if (!output.file.Place(why)) {
            description.file.Unplace();
            OutputFailed(i, PlaceFailure(why));
            EndUnwritten(i + 1, "since " + At(i).output + " is not");
            return;
        }
        Convert(i, output);
        Convert(i + 1, description);
    }

    // Drops the settled output of `i` (its file is removed) with a line why.
    void DropHeld(std::size_t i, const std::string& because) {
        TakeHeld(i);
        Fail(i, At(i).output + " not kept, " + because);
    }

    Held TakeHeld(std::size_t i) {
        Held held;
        if (auto it = m_held.find(i); it != m_held.end()) {
            held = std::move(it->second);
            m_held.erase(it);
        }
        return held;
    }

    // A settled output that could not be moved into place, as a job's result.
    static JobResult PlaceFailure(const OutputFailure& why) {
        JobResult result;
        result.status = kConvCsvCreate;
        result.output = why.kind;
        result.reason = why.error;
        return result;
    }

    // Names the output path and the system's reason.
    void OutputFailed(std::size_t i, const JobResult& result) {
        const JobOf c = At(i);
        const std::string sentence = OutcomeSentence(result, NamingOf(c));
        // Not a failure of the conversion: the user's choice not to replace.
        if (result.output == OutputFailure::kExists) {
            Fail(i, sentence + kReplaceHint);
            return;
        }
        // A reader of standard output that had enough (`| head`) ends it
        // quietly, as it ends every other tool; the exit status still tells
        // that not all of it was delivered.
        if (result.output == OutputFailure::kWrite && ToStandardOutput(c) &&
            result.reason.IsBrokenPipe()) {
            m_readerGone = true;
            Report(OutcomeOf(i, result.status, sentence, result.reason.Text()));
            return;
        }
        FailStatus(i, result.status, sentence, result.reason.Text());
    }

    bool IsRunning(std::size_t i) const {
        for (const Running& r : m_running)
            if (r.index == i) return true;
        return false;
    }

    int Interrupt() {
        // The jobs remove their own unfinished files: the output paths keep
        // what they held before.
        for (auto& r : m_running) r.job->StopAndWait();
        // Each job tells its end exactly once, the last thing it does; one
        // that ended by itself as it was stopped may still be telling it.
        std::map<std::size_t, JobResult> ends;
        while (ends.size() < m_running.size()) {
            auto event = m_events.Take(kPollInterval);
            if (event && event->kind == JobEvent::kEnded && IsRunning(event->index))
                ends[event->index] = std::move(event->result);
        }
        for (auto& r : m_running) {
            JobResult& result = ends[r.index];
            const JobOf c = At(r.index);
            // A job that finished as it was stopped has its output in place:
            // the report names it, as it names every output on disk.
            if (result.end == JobEnd::kConverted && !c.described && !c.isDescription) {
                Convert(r.index, Held{std::move(result.held), result.bytes, result.rows});
                continue;
            }
            m_view.Line("wfm2csv: " + c.input + ": interrupted before " + OutputName(c) +
                        " was complete; nothing kept");
        }
        m_running.clear();
        for (auto& [i, held] : m_held)
            m_view.Line("wfm2csv: " + At(i).input + ": interrupted before " + At(i).output +
                        " could be kept with its description; nothing kept");
        m_held.clear();  // removes their files
        m_view.End();
        return kExitInterrupted;
    }

    plan::Plan m_plan;
    const std::vector<Job> m_jobs;
    BatchSettings& m_settings;
    ProgressView& m_view;
    // Declared before the jobs: it outlives their threads.
    EventQueue m_events;
    std::vector<Running> m_running;
    std::vector<platform::FileId> m_inputs;
    std::map<std::size_t, Held> m_held;  // by conversion, until its description ends
    // Each output claimed, with the conversion that claimed it.
    std::map<OutputKey, std::size_t> m_outputKeys;
    std::map<std::string, std::size_t> m_outputTexts;  // outputs whose folder cannot be opened
    std::map<std::size_t, std::chrono::steady_clock::time_point> m_startedAt;  // running ones
    std::string m_lastFolderMade;
    std::vector<bool> m_unreadable;  // reported by CheckInputs, never started
    std::size_t m_next = 0;
    bool m_failed = false;
    bool m_readerGone = false;  // standard output's reader went away
    bool m_hinted = false;      // the spreadsheet hint was shown
};

}  // namespace

int RunBatch(plan::Plan plan, BatchSettings& settings, ProgressView& view) {
    return Batch(std::move(plan), settings, view).Run();
}

}  // namespace cli
