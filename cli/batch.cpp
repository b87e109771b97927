#include "cli/batch.h"

#include <chrono>
#include <memory>
#include <set>

#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/paths.h"
#include "cli/status_text.h"
#include "conv/conv_status.h"
#include "conv/file_conv.h"
#include "conv/outcome.h"
#include "platform/file.h"
#include "platform/message_queue.h"

namespace cli {

namespace {

// How often the main thread looks at the interrupt flag while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool ToStandardOutput(const Conversion& c) {
    return c.output == kStandardOutput;
}

std::string FileName(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

class Batch {
  public:
    Batch(const std::vector<Conversion>& conversions, const BatchSettings& settings,
          ProgressView& view)
        : m_conversions(conversions), m_settings(settings), m_view(view) {}

    int Run() {
        while (m_next < m_conversions.size() || !m_running.empty()) {
            if (InterruptRequested()) return Interrupt();
            while (m_running.size() < m_settings.jobs && m_next < m_conversions.size())
                Begin(m_next++);
            if (m_running.empty()) continue;
            if (auto m = m_queue.Take(kPollInterval)) Dispatch(*m);
        }
        return m_failed ? 1 : 0;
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
    void FailStatus(std::size_t i, ConvStatus status, const char* reason) {
        m_view.Line(StatusLine(At(i).input, reason, status));
        m_failed = true;
    }

    // Checks what the job does not, then starts it.
    void Begin(std::size_t i) {
        const Conversion& c = At(i);
        const std::string key = ComparablePath(c.output);
        if (!m_outputs.insert(key).second) {
            Fail(i, c.output + " is also the output of an earlier file; skipped");
            m_view.Finished(i);
            return;
        }
        // A missing input is left to the job, which reports it (status 1).
        if (!m_settings.force && !ToStandardOutput(c) && PathExists(c.output) &&
            PathExists(c.input)) {
            Fail(i, c.output + " already exists (use -f to replace it)");
            m_view.Finished(i);
            return;
        }
        auto job = std::make_unique<CFileConv>(ToPath(c.input), m_queue.Handle(), ToPath(c.output),
                                               *c.format);
        job->SetChannels(c.records);
        job->SetTimeColumn(c.time);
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
        const bool unfinished = r.job->CsvCreated() && !r.job->Completed() && !ToStandardOutput(c);
        const JobEnd end = JobEndOf(status, r.job->Completed());
        r.job.reset();
        // An output cut short is worse than none: scripts would take it for
        // a whole capture.
        if (unfinished) platform::DeleteFilePath(ToPath(c.output));
        m_view.Finished(i);
        if (end == JobEnd::kConverted) {
            if (m_view.ShowsBar())
                m_view.Line(c.input + " -> " +
                            (ToStandardOutput(c) ? "standard output" : c.output));
        } else if (status == kConvCsvCreate &&
                   platform::SameFile(ToPath(c.input), ToPath(c.output))) {
            const std::string text =
                "the " + FormatDisplayName(*c.format) + " path is the waveform file itself";
            FailStatus(i, status, text.c_str());
        } else if (end == JobEnd::kStopped) {
            FailStatus(i, status, kStoppedReason);
        } else {
            FailStatus(i, status, OutcomeFor(status).reason);
        }
    }

    int Interrupt() {
        for (auto& r : m_running) {
            r.job->StopAndWait();
            if (r.job->CsvCreated() && !r.job->Completed() && !ToStandardOutput(At(r.index))) {
                platform::DeleteFilePath(ToPath(At(r.index).output));
                m_view.Line("wfm2csv: " + At(r.index).input + ": interrupted; removed " +
                            At(r.index).output);
            }
        }
        m_running.clear();
        m_view.End();
        InterruptCleanupDone();
        return kExitInterrupted;
    }

    const std::vector<Conversion>& m_conversions;
    const BatchSettings& m_settings;
    ProgressView& m_view;
    // Created on this thread, which takes its messages (on Windows a window
    // belongs to the thread that made it).
    platform::MessageQueue m_queue;
    std::vector<Running> m_running;
    std::set<std::string> m_outputs;
    std::size_t m_next = 0;
    bool m_failed = false;
};

}  // namespace

int RunBatch(const std::vector<Conversion>& conversions, const BatchSettings& settings,
             ProgressView& view) {
    return Batch(conversions, settings, view).Run();
}

}  // namespace cli
