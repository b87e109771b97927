#include "python/convert.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
#include "python/docs.h"
#include "python/system_path.h"

namespace py = pybind11;

namespace {

// How often the waiting thread looks for a signal Python has to handle.
constexpr std::chrono::milliseconds kSignalPoll{50};

// Keeps the job's one result, and lets another thread wait for it.
class ResultKeeper : public JobObserver {
  public:
    void Ended(JobResult result) override {
        const std::lock_guard lock(m_mutex);
        m_result = std::move(result);
        m_ended = true;
        m_cv.notify_all();
    }
    // True once the job has told its end, waiting at most `limit` for it.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_ended; });
    }
    JobResult Take() {
        const std::lock_guard lock(m_mutex);
        return std::move(m_result);
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ended = false;
    JobResult m_result;  // an internal error until told otherwise
};

// The job on a thread of its own, so that the calling thread can take the
// interpreter's signals (Ctrl-C) while the job waits for a FIFO's reader or
// converts. Stopped and joined however the wait ends.
class JobOnThread {
  public:
    JobOnThread(WaveformConversion& job, ResultKeeper& keeper)
        : m_keeper(keeper), m_thread([this, &job] {
              // Nothing may leave the thread: what Run lets through (memory
              // running out as it tells its end) leaves the keeper's result
              // an internal error.
              try {
                  job.Run(m_keeper, m_running);
              } catch (...) {
              }
              m_finished.store(true);
          }) {}
    ~JobOnThread() {
        Stop();
        m_thread.join();
    }
    JobOnThread(const JobOnThread&) = delete;
    JobOnThread& operator=(const JobOnThread&) = delete;

    // The job stops at its FIFO wait or its next block boundary, removing
    // its unfinished output.
    void Stop() { m_running.store(0); }
    // The thread has nothing left to do, whether or not the end was told.
    bool Finished() const { return m_finished.load(); }

  private:
    ResultKeeper& m_keeper;
    std::atomic<std::int32_t> m_running{1};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;  // last: it starts once the rest is made
};

// Runs the job to its end without the interpreter's lock. Every kSignalPoll
// the lock is taken to run Python's signal handlers; when one raises (Ctrl-C's
// KeyboardInterrupt), the job is stopped, its end awaited, and that
// exception raised.
JobResult RunJob(WaveformConversion& job) {
    ResultKeeper keeper;
    std::optional<py::error_already_set> raised;
    {
        const py::gil_scoped_release unlocked;
        JobOnThread running(job, keeper);
        while (!keeper.WaitFor(kSignalPoll) && !running.Finished()) {
            if (raised) continue;  // stopping: the end is on its way
            const py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                raised.emplace();  // takes the pending exception
                running.Stop();
            }
        }
    }
    if (raised) throw *raised;
    return keeper.Take();
}

py::dict Convert(const py::object& source, const py::object& output, const std::string& formatId,
                 bool replace) {
    const OutputFormat* format = FindOutputFormat(formatId);
    if (!format) throw py::value_error("no output format '" + formatId + "'");
    const py::object outputPath = py::module_::import("os").attr("fspath")(output);
    WaveformConversion job(ToSystemPath(source), ToSystemPath(outputPath), *format);
    // As wfm2csv: nothing cut short or unfinished is kept, nothing replaced
    // unless asked for.
    OutputRules rules;
    rules.replace = replace;
    rules.keepCutShort = false;
    rules.keepUnfinished = false;
    job.SetOutputRules(std::move(rules));
    const JobResult result = RunJob(job);
    OutputNaming naming;
    naming.path = py::module_::import("os")
                      .attr("fsdecode")(outputPath)
                      .attr("encode")("utf-8", "backslashreplace")
                      .cast<std::string>();
    naming.format = format;
    py::dict outcome;
    outcome["status"] = static_cast<unsigned>(result.status);
    outcome["converted"] = result.end == JobEnd::kConverted;
    outcome["reason"] = result.end == JobEnd::kConverted
                            ? py::none()
                            : py::object(py::str(OutcomeSentence(result, naming)));
    outcome["path"] = outputPath;
    outcome["rows"] = result.rows;
    outcome["bytes"] = result.bytes;
    return outcome;
}

}  // namespace

void DefineConvert(py::module_& m) {
    m.def("convert", &Convert, py::arg("source"), py::arg("output"), py::arg("format") = "csv",
          py::arg("replace") = false, docs::kConvert);
    m.def(
        "_format_extension",
        [](const std::string& id) {
            const OutputFormat* format = FindOutputFormat(id);
            if (!format) throw py::value_error("no output format '" + id + "'");
            return std::string(format->extension);
        },
        py::arg("format"), "_format_extension(format): the output's extension (\".csv\").");
}
