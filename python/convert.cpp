#include "python/convert.h"

#include <pybind11/stl.h>
#include <atomic>
#include <cstdint>
#include <string>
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

// Keeps the job's one result.
class ResultKeeper : public JobObserver {
  public:
    void Ended(JobResult result) override { m_result = std::move(result); }
    JobResult Take() { return std::move(m_result); }

  private:
    JobResult m_result;
};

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

    WaveformConversion job(ToSystemPath(source), ToSystemPath(outputPath), *c.format);
    job.SetOutputRules(plan::BatchOutputRules(replace, false));
    job.SetSource(std::move(c.capture));
    ResultKeeper keeper;
    const std::atomic<std::int32_t> running{1};
    {
        py::gil_scoped_release unlocked;
        job.Run(keeper, running);
    }
    const JobResult result = keeper.Take();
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
    m.def(
        "_format_extension",
        [](const std::string& id) {
            const OutputFormat* format = FindOutputFormat(id);
            if (!format) throw py::value_error("no output format '" + id + "'");
            return std::string(format->extension);
        },
        py::arg("format"), "_format_extension(format): the output's extension (\".csv\").");
}
