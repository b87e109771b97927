#include "cli/batch.h"

#include <chrono>
#include <memory>
#include <set>

#include "cli/input_check.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/status_text.h"
#include "conv/conv_status.h"
#include "conv/file_conv.h"
#include "conv/outcome.h"
#include "conv/output_file.h"
#include "platform/message_queue.h"
#include "platform/output_place.h"
#include "platform/process.h"

namespace cli {

namespace {

// How often the main thread looks at the interrupt flag while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool ToStandardOutput(const Conversion& c) {
    return c.output == kStandardOutput;
}

std::string OutputName(const Conversion& c) {
    return ToStandardOutput(c) ? "standard output" : c.output;
}

std::string FileName(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

class Batch {
  public:
    Batch(const std::vector<Conversion>& conversions, const BatchSettings& settings,
          ProgressView& view)
        : m_conversions(conversions), m_settings(settings), m_view(view) {
        // No output may be any input of the run, whatever its spelling.
        for (const Conversion& c : conversions) {
            if (auto id = platform::IdOfPath(ToPath(c.input))) m_inputs.push_back(*id);
        }
    }

    int Run() {
        CheckInputs();
        while (m_next < m_conversions.size() || !m_running.empty()) {
            if (platform::StopRequested()) return Interrupt();
            while (m_running.size() < m_settings.jobs && m_next < m_conversions.size())
                Begin(m_next++);
            if (m_running.empty()) continue;
            if (auto m = m_queue.Take(kPollInterval)) Dispatch(*m);
        }
        if (m_failed) return 1;
        return m_readerGone ? kExitReaderGone : 0;
    }

  private:
    struct Running {
        std::size_t index;
        std::unique_ptr<CFileConv> job;
    };

    const Conversion& At(std::size_t i) const { return m_conversions[i]; }

    void Fail(std::size_t i, const std::string& text) {
        m_view.Line("wfm2csv: " + At(i).input + ": " + text);
        m_failed = true;
    }
    void FailStatus(std::size_t i, ConvStatus status, const std::string& reason) {
        m_view.Line(StatusLine(At(i).input, reason, status));
        m_failed = true;
    }

    // Every input that does not open is reported before anything starts,
    // with the system's reason as the job would give it.
    void CheckInputs() {
        m_unreadable.assign(m_conversions.size(), false);
        for (std::size_t i = 0; i < m_conversions.size(); ++i) {
            const InputCheck check = CheckInput(At(i).input);
            if (check.readable) {
                m_view.InputSize(i, check.bytes);
                continue;
            }
            std::string reason = StatusReason(kConvOpenFailed);
            if (!check.reason.empty()) reason += ": " + check.reason;
            FailStatus(i, kConvOpenFailed, reason);
            m_view.Finished(i);
            m_unreadable[i] = true;
        }
    }

    // True (and the output claimed) unless an earlier file of the run has
    // the same output: the same name in the same folder, by the folder's
    // identity, so that a linked folder or another spelling is no way round.
    bool ClaimOutput(const std::string& output) {
        if (auto key = OutputKeyOf(ToPath(output))) return m_outputKeys.insert(*key).second;
        return m_outputTexts.insert(ComparablePath(output)).second;
    }

    // Checks what the job does not, then starts it.
    void Begin(std::size_t i) {
        if (m_unreadable[i]) return;
        const Conversion& c = At(i);
        if (!ClaimOutput(c.output)) {
            Fail(i, c.output + " is also the output of an earlier file; skipped");
            m_view.Finished(i);
            return;
        }
        if (m_settings.noClobber && PathExists(c.output)) {
            m_view.Skipped("wfm2csv: " + c.input + ": skipped: " + c.output + " exists");
            m_view.Finished(i);
            return;
        }
        auto job = std::make_unique<CFileConv>(ToPath(c.input), m_queue.Handle(), ToPath(c.output),
                                               *c.format);
        // An output cut short is worse than none: scripts would take it for
        // a whole capture. So nothing unfinished is kept, and nothing is
        // replaced without -f.
        OutputRules rules;
        rules.replace = m_settings.force;
        rules.keepCutShort = false;
        rules.keepUnfinished = false;
        rules.inputs = m_inputs;
        job->SetOutputRules(std::move(rules));
        job->SetChannels(c.records);
        job->SetTimeColumn(c.time);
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
            return;
        }
        m_running.push_back({i, std::move(job)});
        m_view.Started(i, FileName(c.input));
    }

    void Dispatch(const platform::Message& m) {
        auto it = m_running.begin();
        while (it != m_running.end() && it->job->JobId() != m.lParam) ++it;
        if (it == m_running.end()) return;  // a message of a job already gone
        if (m.msg == WM_CONV_PROGRESS) {
            m_view.Step(it->index);
        } else if (m.msg == WM_CONV_WAITING) {
            // Only someone at a terminal needs telling why nothing moves.
            if (m_view.ShowsBar())
                m_view.Line("wfm2csv: waiting for a reader of " + At(it->index).output + "...");
        } else if (m.msg == WM_CONV_DONE) {
            Running done = std::move(*it);
            m_running.erase(it);
            Done(done, static_cast<ConvStatus>(m.wParam));
        }
    }

    void Done(Running& r, ConvStatus status) {
        const std::size_t i = r.index;
        const Conversion& c = At(i);
        r.job->StopAndWait();
        const bool completed = r.job->Completed();
        const OutputFailure failure = r.job->CsvFailure();
        const std::string sourceReason = r.job->SourceError().Text();
        const std::uint64_t rows = r.job->RowsWritten();
        const std::uint64_t bytes = r.job->CsvBytes();
        r.job.reset();
        m_view.Finished(i);
        const JobEnd end = JobEndOf(status, completed);
        if (end == JobEnd::kConverted) {
            m_view.Converted(i, c.input + " -> " + OutputName(c), bytes, rows);
        } else if (end == JobEnd::kStopped) {
            FailStatus(i, status, kStoppedReason);
        } else if (status == kConvCsvCreate || status == kConvWriteFailed) {
            OutputFailed(i, status, failure);
        } else if (status == kConvOpenFailed && !sourceReason.empty()) {
            FailStatus(i, status, std::string(OutcomeFor(status).reason) + ": " + sourceReason);
        } else {
            FailStatus(i, status, OutcomeFor(status).reason);
        }
    }

    // Names the output path and the system's reason.
    void OutputFailed(std::size_t i, ConvStatus status, const OutputFailure& failure) {
        const Conversion& c = At(i);
        const std::string reason = failure.error.Text();
        const std::string kind = FormatDisplayName(*c.format);
        switch (failure.kind) {
            case OutputFailure::kExists:
                Fail(i, c.output + " already exists (use -f to replace it)");
                return;
            case OutputFailure::kIsInput:
                if (platform::IdOfPath(ToPath(c.input)) == platform::IdOfPath(ToPath(c.output)))
                    FailStatus(i, status, "the " + kind + " path is the waveform file itself");
                else
                    FailStatus(i, status,
                               "the " + kind + " path " + c.output +
                                   " is one of the files being converted");
                return;
            case OutputFailure::kIsFolder:
                FailStatus(i, status,
                           "cannot create the " + kind + " file " + c.output + ": it is a folder");
                return;
            case OutputFailure::kWrite:
                // A reader of standard output that had enough (`| head`)
                // ends it quietly, as it ends every other tool; the exit
                // status still tells that not all of it was delivered.
                if (ToStandardOutput(c) && failure.error.IsBrokenPipe()) {
                    m_readerGone = true;
                    return;
                }
                FailStatus(i, status,
                           "writing the " + kind + (ToStandardOutput(c) ? " to " : " file ") +
                               OutputName(c) + " failed" + (reason.empty() ? "" : ": " + reason));
                return;
            default:
                FailStatus(i, status,
                           "cannot create the " + kind + " file " + c.output +
                               (reason.empty() ? "" : ": " + reason));
                return;
        }
    }

    int Interrupt() {
        for (auto& r : m_running) {
            // The job removes its own unfinished file: the output path keeps
            // what it held before.
            r.job->StopAndWait();
            if (!r.job->Completed()) {
                m_view.Line("wfm2csv: " + At(r.index).input + ": interrupted before " +
                            OutputName(At(r.index)) + " was complete; nothing kept");
            }
        }
        m_running.clear();
        m_view.End();
        platform::StopCleanupDone();
        return kExitInterrupted;
    }

    const std::vector<Conversion>& m_conversions;
    const BatchSettings& m_settings;
    ProgressView& m_view;
    // Created on this thread, which takes its messages (on Windows a window
    // belongs to the thread that made it).
    platform::MessageQueue m_queue;
    std::vector<Running> m_running;
    std::vector<platform::FileId> m_inputs;
    std::set<OutputKey> m_outputKeys;
    std::set<std::string> m_outputTexts;  // outputs whose folder cannot be opened
    std::vector<bool> m_unreadable;       // reported by CheckInputs, never started
    std::size_t m_next = 0;
    bool m_failed = false;
    bool m_readerGone = false;  // standard output's reader went away
};

}  // namespace

int RunBatch(const std::vector<Conversion>& conversions, const BatchSettings& settings,
             ProgressView& view) {
    return Batch(conversions, settings, view).Run();
}

}  // namespace cli
