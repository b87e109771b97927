#include "cli/batch_report.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "conv/formats/description.h"
#include "conv/plan/paths.h"
#include "platform/os_error.h"

namespace cli {


namespace {

using Json = nlohmann::ordered_json;

// Standard base64 (RFC 4648), padded with '='.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// A name under `key`. One that is not UTF-8 shows U+FFFD for its stray bytes
// there, and its exact bytes follow in base64 under key + "_base64", so that a
// re-run can name the very file.
void AddName(Json& line, const std::string& key, const std::string& name) {
    line[key] = name;
    if (!IsUtf8(name)) line[key + "_base64"] = Base64(name);
}

}  // namespace

std::string ReportLine(const FileOutcome& o) {
    Json line = Json::object();
    AddName(line, "input", o.input);
    AddName(line, "output", o.output);
    line["format"] = o.format;
    line["status"] = o.status;
    line["sentence"] = o.sentence;
    line["reason"] = o.reason;
    line["rows"] = o.rows;
    line["bytes"] = o.bytes;
    line["seconds"] = o.seconds;
    line["skipped"] = o.skipped;
    // Texts that are not UTF-8 (a name in a sentence, say) are kept readable
    // rather than refused.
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
                                  : OutputFile::Create(path, rules, nullptr, failure);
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
