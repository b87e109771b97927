#include "python/convert.h"

#include <pybind11/stl.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
#include "conv/plan/input_walk.h"
#include "conv/plan/plan.h"
#include "platform/path_text.h"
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

// A Python path as the plan's UTF-8 (on POSIX: the system's bytes).
std::string PlanPath(const py::object& path) {
    return platform::ToUtf8(ToSystemPath(path));
}

py::object NoneOr(const std::string& text) {
    return text.empty() ? py::none() : py::object(py::str(text));
}

py::dict Convert(const py::object& source, const py::object& output, const py::object& format,
                 bool replace) {
    const py::object outputPath = py::module_::import("os").attr("fspath")(output);
    plan::Request request;
    request.inputs = {plan::InputFile{PlanPath(source), {}}};
    request.where = plan::Destination::kPath;
    request.output = PlanPath(outputPath);
    if (!format.is_none()) request.format = format.cast<std::string>();
    request.replace = replace;
    plan::Plan planned = plan::ResolvePlan(std::move(request));
    if (!planned.usage.empty()) throw py::value_error(planned.usage);
    plan::Conversion& c = planned.conversions.front();

    WaveformConversion job(c.input, c.output, *c.format);
    job.SetOutputRules(plan::BatchOutputRules(replace, false));
    job.SetSource(std::move(c.capture));
    job.SetChoices(std::move(c.choices));
    const JobResult result = RunJob(job);
    const bool converted = result.end == JobEnd::kConverted;
    OutputNaming naming;
    naming.path = py::module_::import("os")
                      .attr("fsdecode")(outputPath)
                      .attr("encode")("utf-8", "backslashreplace")
                      .cast<std::string>();
    naming.format = c.format;
    std::string reason = converted ? std::string() : OutcomeSentence(result, naming);
    if (result.output == OutputFailure::kExists) reason += " (replace=True replaces it)";
    py::dict outcome;
    outcome["status"] = static_cast<unsigned>(result.status);
    outcome["converted"] = converted;
    outcome["reason"] = NoneOr(reason);
    outcome["path"] = outputPath;
    // A failed conversion leaves nothing, so it wrote no rows.
    outcome["rows"] = converted ? result.rows : 0;
    outcome["bytes"] = converted ? result.bytes : 0;
    return outcome;
}

// The waveform files of `paths` as wfm2csv finds them: files as they are,
// folders walked (the folders below too). Returns ([(path, relative)],
// [(folder, reason)] of the folders that could not be read).
py::tuple Walk(const std::vector<py::object>& paths, bool follow) {
    std::vector<std::string> names;
    for (const py::object& p : paths) names.push_back(PlanPath(p));
    py::list unread;
    plan::InputWalk walk;
    walk.follow = follow;
    walk.failed = [&unread](const std::string& folder, const std::string& reason) {
        unread.append(py::make_tuple(py::bytes(folder), reason));
    };
    std::vector<plan::InputFile> files;
    plan::ExpandInputs(std::move(names), walk, files);
    py::list found;
    for (const plan::InputFile& f : files)
        found.append(py::make_tuple(py::bytes(f.path), py::bytes(f.relative)));
    return py::make_tuple(found, unread);
}

// The outputs of a batch of (path, relative) inputs, as wfm2csv plans them
// (beside each input, or below `out_dir` with the walked tree kept); a
// ValueError with the plan's sentence when two of them clash.
py::list PlanMany(const std::vector<std::pair<py::bytes, py::bytes>>& inputs,
                  const py::object& format, const py::object& outDir) {
    plan::Request request;
    for (const auto& [path, relative] : inputs)
        request.inputs.push_back({std::string(path), std::string(relative)});
    if (!format.is_none()) request.format = format.cast<std::string>();
    if (!outDir.is_none()) {
        request.where = plan::Destination::kFolder;
        request.output = PlanPath(py::module_::import("os").attr("fspath")(outDir));
    }
    const plan::Plan planned = plan::ResolvePlan(std::move(request));
    if (!planned.usage.empty()) throw py::value_error(planned.usage);
    py::list outputs;
    for (const plan::Conversion& c : planned.conversions) outputs.append(py::bytes(c.output));
    return outputs;
}

}  // namespace

void DefineConvert(py::module_& m) {
    m.def("convert", &Convert, py::arg("source"), py::arg("output"), py::arg("format") = py::none(),
          py::arg("replace") = false, docs::kConvert);
    m.def("_walk", &Walk, py::arg("paths"), py::arg("follow") = false,
          "_walk(paths, follow=False): ([(path, relative)], [(folder, reason)]) as bytes, the "
          "waveform files below folders found as wfm2csv finds them.");
    m.def("_plan_many", &PlanMany, py::arg("inputs"), py::arg("format") = py::none(),
          py::arg("out_dir") = py::none(),
          "_plan_many(inputs, format=None, out_dir=None): the output path (bytes) of each "
          "(path, relative) input, as wfm2csv names it; ValueError when two clash.");
}
