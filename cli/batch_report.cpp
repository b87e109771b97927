#include "cli/batch_report.h"

#include <nlohmann/json.hpp>

#include "conv/plan/paths.h"
#include "platform/os_error.h"

namespace cli {

using plan::ToPath;

std::string ReportLine(const FileOutcome& o) {
    const nlohmann::ordered_json line = {
        {"input", o.input},     {"output", o.output},     {"format", o.format},
        {"status", o.status},   {"sentence", o.sentence}, {"reason", o.reason},
        {"rows", o.rows},       {"bytes", o.bytes},       {"seconds", o.seconds},
        {"skipped", o.skipped},
    };
    // A name that is not UTF-8 is kept readable rather than refused.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string ReportFailure(const OutputFailure& why) {
    if (why.kind == OutputFailure::kExists) return "it already exists (use -f to replace it)";
    if (why.kind == OutputFailure::kIsFolder) return "it is a folder";
    const std::string reason = why.error.Text();
    return reason.empty() ? "it cannot be created" : reason;
}

}  // namespace

BatchReport BatchReport::Open(const std::string& path, bool replace, std::string& why) {
    BatchReport report;
    OutputRules rules;
    rules.replace = replace;
    OutputFailure failure;
    report.m_output = path == "-" ? OutputFile::ForStream(platform::File::StandardOutput(), rules,
                                                          nullptr, failure)
                                  : OutputFile::Create(ToPath(path), rules, nullptr, failure);
    if (!report.IsOpen()) why = ReportFailure(failure);
    return report;
}

bool BatchReport::Write(const FileOutcome& outcome) {
    if (!IsOpen() || m_failed) return false;
    const std::string line = ReportLine(outcome) + "\n";
    // One write per line: the line is whole in the file or not there.
    if (m_output.File().Write(line.data(), line.size()) == line.size()) return true;
    m_failed = true;
    return false;
}

bool BatchReport::Finish(std::string& why) {
    if (!IsOpen()) return true;
    OutputFailure failure;
    if (m_failed) {
        // A report that misses lines is no report of the batch.
        m_output.Abandon();
        why = "a line could not be written";
        return false;
    }
    if (m_output.Keep(failure)) return true;
    why = ReportFailure(failure);
    return false;
}

}  // namespace cli
