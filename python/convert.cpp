#include "python/convert.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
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
    ResultKeeper keeper;
    const std::atomic<std::int32_t> running{1};
    {
        py::gil_scoped_release unlocked;
        job.Run(keeper, running);
    }
    const JobResult result = keeper.Take();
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
