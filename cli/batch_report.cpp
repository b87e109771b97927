#include "cli/batch_report.h"

#include <nlohmann/json.hpp>

#include "cli/paths.h"
#include "platform/os_error.h"

namespace cli {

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

BatchReport BatchReport::Open(const std::string& path, std::string& why) {
    BatchReport report;
    report.m_file = path == "-" ? platform::File::StandardOutput()
                                : platform::File::CreateReplacing(ToPath(path));
    if (!report.m_file.IsOpen()) {
        why = platform::OsError::Last().Text();
        if (why.empty()) why = "it cannot be created";
    }
    return report;
}

bool BatchReport::Write(const FileOutcome& outcome) {
    if (!m_file.IsOpen()) return false;
    const std::string line = ReportLine(outcome) + "\n";
    // One write per line: the line is whole in the file or not there.
    if (m_file.Write(line.data(), line.size()) == line.size()) return true;
    m_file.Close();
    return false;
}

}  // namespace cli
