/*
 * Measures chosen channels over a chosen range of rows and prints one table or one JSON line per
 * file. PrintMeasurements takes each file through the same order of checks: open, data within the
 * file, channel choice, row window, and only then the scan. The first check that fails ends that
 * file and the loop moves on to the next. Failures of the file go through `refuse`, while choices
 * that do not fit it go through `misfit`, and the two set different exit codes.
 */
#include "cli/measure.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/error_line.h"
#include "cli/info.h"
#include "cli/input_check.h"
#include "cli/options.h"
#include "cli/visible_text.h"
#include "conv/conv_status.h"
#include "conv/formats/description.h"
#include "conv/measure/capture_measures.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/open_waveform.h"
#include "conv/wfm/row_choice_text.h"
#include "platform/console.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// A null pointer becomes JSON null, so the key stays present for a quantity that has no value.
Json Number(const std::optional<double>& value) {
    // JSON has no infinity or NaN: a value that is none of a number is none.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

std::string JsonLine(const std::string& file, ConvStatus status,
                     const std::vector<NamedMeasures>& measured) {
    Json line;
    line["file"] = AsUtf8(file);
    line["status"] = static_cast<int>(status);
    // Starting from an explicit array makes a file without measurements show [] rather than null.
    Json channels = Json::array();
    for (const NamedMeasures& n : measured) {
        const ChannelMeasures& m = n.measures;
        Json c;
        c["channel"] = n.channel;
        c["samples"] = m.samples;
        // `q.value` is a pointer to a member of ChannelMeasures, so the table kMeasuredQuantities
        // alone decides which quantities appear, their keys and their order.
        for (const MeasuredQuantity& q : kMeasuredQuantities) c[q.name] = Number(m.*q.value);
        channels.push_back(std::move(c));
    }
    line["channels"] = std::move(channels);
    // The indent of -1 keeps the object on one line, and invalid UTF-8 is replaced instead of
    // making dump throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string Cell(const std::optional<double>& value, const char* unit) {
    return value ? Engineering(*value, unit) : "-";
}

// The table of one file: a heading line, then a row per channel under the
// quantities' names.
std::string Table(const std::string& file, std::uint32_t first, std::uint32_t end,
                  const std::vector<NamedMeasures>& measured) {
    // The heading is row 0 and sets the number of columns. Rows added below need the same nine
    // cells in the same order, because `width` is sized from this one.
    std::vector<std::vector<std::string>> rows = {
        {"Channel", "Samples", "Min", "Max", "Vpp", "Mean", "RMS", "Frequency", "Period"}};
    for (const NamedMeasures& n : measured) {
        const ChannelMeasures& m = n.measures;
        rows.push_back({n.channel, std::to_string(m.samples), Cell(m.min, "V"), Cell(m.max, "V"),
                        Cell(m.vpp, "V"), Cell(m.mean, "V"), Cell(m.rms, "V"),
                        Cell(m.frequency, "Hz"), Cell(m.period, "s")});
    }
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    std::string out =
        Visible(file) + ": rows " + std::to_string(first) + " to " + std::to_string(end) + "\n";
    for (const auto& row : rows) {
        std::string line = " ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += " " + row[i];
            // Pads to the column's width plus one; with the space put before each cell, columns
            // stand two spaces apart. In a column 6 wide, "Min" gets 3 + 1 spaces here and one
            // more before the next cell.
            if (i + 1 < row.size()) line.append(width[i] - row[i].size() + 1, ' ');
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

int PrintMeasurements(const std::vector<std::string>& files, const std::string& channels,
                      const RowChoice& rows, bool json) {
    int exitCode = 0;
    bool first = true;
    for (const std::string& name : files) {
        auto refuse = [&](ConvStatus status, const std::string& reason) {
            platform::Write(platform::Stream::Err,
                            Visible(StatusLine(name, reason, status)) + "\n");
            // A refused file still gets its JSON line, with its status and no channels, so a
            // reader of standard output can account for it.
            if (json) platform::Write(platform::Stream::Out, JsonLine(name, status, {}));
            // The maximum keeps a larger code that an earlier file has already set.
            exitCode = std::max(exitCode, 1);
        };
        // A choice that does not fit the file: the usage error a conversion
        // of it would stop at.
        auto misfit = [&](const std::string& text) {
            // Unlike `refuse`, this writes no JSON line, because the fault lies in the options
            // given and not in the file.
            platform::Write(platform::Stream::Err, "wfm2csv: " + Visible(text) + "\n");
            exitCode = kExitUsage;
        };
        OpenedWaveform w = OpenWaveform(name);
        if (w.status == kConvOpenFailed) {
            const std::string reason = OpenFailureReason(name, w.openError);
            refuse(kConvOpenFailed,
                   StatusReason(kConvOpenFailed) + (reason.empty() ? "" : ": " + reason));
            continue;
        }
        if (w.status != kConvOk) {
            refuse(w.status, StatusReason(w.status));
            continue;
        }
        const auto size = static_cast<std::uint64_t>(w.size);
        // Checked before any scan, so a capture whose data is cut short is refused whole, even if
        // the chosen channels or rows lie within the file.
        if (std::any_of(w.channels.begin(), w.channels.end(),
                        [size](const WfmChannel& c) { return RunsPastEnd(c, size); })) {
            refuse(kConvReadShort, StatusReason(kConvReadShort));
            continue;
        }
        std::vector<std::size_t> records;
        // An empty choice means every channel, in the order of the file's records; `records` holds
        // indexes into w.channels.
        if (channels.empty()) {
            for (std::size_t j = 0; j < w.channels.size(); ++j) records.push_back(j);
        } else {
            ChannelChoice choice = ChooseChannels(channels, w.channels);
            if (!choice.error.empty()) {
                // The message names both the option's text and the file, since the same choice can
                // fit one file of the batch and not another.
                misfit("-C " + channels + ": " + name + ": " + choice.error);
                continue;
            }
            records = std::move(choice.records);
        }
        std::uint32_t from = 0, to = 0;
        // Turns the row choice into `from` and `to` for this file. It is worked out again for each
        // one, because row count and sampling rate can differ between files.
        const ConvStatus window = MeasureWindow(rows, w.rows, w.header.samplingFrequency, from, to);
        if (window != kConvOk) {
            // The specific explanation is preferred; the status's general reason serves when there
            // is none.
            misfit(RowsOutsideCapture(rows, w, name).value_or(StatusReason(window)));
            continue;
        }
        std::vector<NamedMeasures> measured;
        // A channel a core: the scan of one is bound by the processor.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // `cores` is at least 1 because hardware_concurrency may return 0 when the count is
        // unknown. The scan reads through the file already opened in `w`, which must therefore
        // outlive this call.
        const ConvStatus status = MeasureCaptureAtOnce(name, w.file, w.header, w.channels, records,
                                                       from, to, cores, measured);
        if (status != kConvOk) {
            refuse(status, StatusReason(status));
            continue;
        }
        // Nothing is printed before the scan has succeeded, so a failing file leaves no partial
        // table.
        if (json) {
            platform::Write(platform::Stream::Out, JsonLine(name, kConvOk, measured));
        } else {
            if (!first) platform::Write(platform::Stream::Out, "\n");
            platform::Write(platform::Stream::Out, Table(name, from, to, measured));
        }
        // Reached only after a file's results are printed, so a refused file does not cause a
        // blank line before the first table.
        first = false;
    }
    return exitCode;
}

}  // namespace cli
