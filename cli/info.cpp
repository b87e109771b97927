/*
 * Prints the settings stored in waveform files, as an aligned text block or as one JSON line per
 * file. PrintInfo opens each file in turn, writes its description to standard output and its error
 * line to standard error, and goes on to the next file after a failure. DescribeWfm builds the
 * readable block from the header and channel records alone, using the small row helpers above it.
 * A file can be both described and reported as failing, so output on standard output does not mean
 * success.
 */
#include "cli/info.h"

#include <algorithm>
#include <cmath>

#include "cli/error_line.h"
#include "cli/input_check.h"
#include "cli/visible_text.h"
#include "conv/conv_status.h"
#include "conv/csv/engineering_text.h"
#include "conv/float_text.h"
#include "conv/formats/description.h"
#include "conv/plan/paths.h"
#include "conv/wfm/open_waveform.h"
#include "platform/console.h"

namespace cli {


namespace {

std::string Number(double value) {
    return GeneralText(value, 6);
}

std::string Word(const char* word, std::int32_t value) {
    // A null word means the code has no name; the raw number is then shown, as in "? (7)".
    return word ? std::string(word) : "? (" + std::to_string(value) + ")";
}

// A text of the header as it may reach a terminal.
std::string Text(std::string_view slot) {
    return Visible(slot);
}

std::string Row(const std::string& label, const std::string& value) {
    std::string line = "  ";
    line += label;
    // Values start after a 20-character label field; a label that fills it still gets one space,
    // and the test keeps the unsigned subtraction from wrapping.
    line.append(label.size() < 20 ? 20 - label.size() : 1, ' ');
    return line + value + "\n";
}

std::string ChannelRow(const std::string& label, const std::vector<std::string>& cells,
                       std::size_t column) {
    std::string line = "  ";
    line += label;
    line.append(label.size() < 20 ? 20 - label.size() : 1, ' ');
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += cells[i];
        // Capping the cell size at column - 1 leaves at least one space and prevents unsigned
        // wrap-around. The last cell gets no padding, so lines carry no trailing blanks.
        if (i + 1 < cells.size()) line.append(column - std::min(column - 1, cells[i].size()), ' ');
    }
    return line + "\n";
}

}  // namespace

std::string Engineering(double value, const std::string& unit) {
    // The ASCII micro sign gives "us", which needs no particular terminal encoding or font.
    return EngineeringText(value, unit, 6, MicroSign::kAscii);
}

std::string DescribeWfm(const std::string& name, std::int64_t fileSize, const WfmHeader& h,
                        const std::vector<WfmChannel>& channels) {
    std::string out = Visible(name) + ": " + std::to_string(fileSize) + " bytes\n";
    out += Row("Device name", Text(SlotText(h.deviceName)));
    out += Row("Firmware version", Text(SlotText(h.firmwareVersion)));
    out += Row("Data format", Text(SlotText(h.dataFormat)));
    out += Row("Horizontal scale", Engineering(h.horizontalDivision, "s/div"));
    out += Row("Horizontal offset", Engineering(h.horizontalOffset, "s"));
    out += Row("Data start time", Number(h.dataStartTime));
    out += Row("Acquisition mode", Word(AcquisitionModeWord(h.acquisitionMode), h.acquisitionMode));
    out += Row("Sampling rate", Engineering(h.samplingFrequency, "Sa/s"));
    out += Row("Trigger mode", Word(TriggerModeWord(h.triggerMode), h.triggerMode));
    out += Row("Trigger source", Word(TriggerSourceWord(h.triggerSource), h.triggerSource));
    out += Row("Trigger type", Text(SlotText(h.triggerType)));
    out += Row("Channels", std::to_string(h.channelCount));

    // The table is built sideways: each channel adds one cell to every row, so a row is one
    // setting across all channels. The row indexes must stay in step with `labels` below, and the
    // count of 10 with both.
    std::vector<std::vector<std::string>> rows(10);
    for (const auto& c : channels) {
        rows[0].push_back(ChannelName(c));
        rows[1].push_back(Word(CoupleModeWord(c.coupleMode), c.coupleMode));
        rows[2].push_back(Word(BandwidthLimitWord(c.bandwidthLimit), c.bandwidthLimit));
        rows[3].push_back(Word(ProbeTypeWord(c.probeType), c.probeType));
        rows[4].push_back(Number(c.probeAttenuation) + (c.probeType == 1 ? " V/A" : "X"));
        rows[5].push_back(Word(ReversedWord(c.reversed), c.reversed));
        rows[6].push_back(Engineering(c.verticalDivision, "V/div"));
        rows[7].push_back(Engineering(c.verticalOffset, "V"));
        // A negative size is raised to 0 first; cast directly, it would become a huge unsigned
        // number and no channel would seem to run past the end.
        const bool pastEnd =
            RunsPastEnd(c, static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileSize)));
        rows[8].push_back(std::to_string(c.dataLength) + (pastEnd ? " (past end!)" : ""));
        rows[9].push_back(std::to_string(c.dataOffset));
    }
    static const char* const labels[] = {
        "Channel",  "Coupling",       "Bandwidth limit", "Probe type", "Probe ratio",
        "Reversed", "Vertical scale", "Vertical offset", "Samples",    "Data at byte"};
    // All channel rows share one column width: the widest cell plus two spaces, but at least 8. A
    // 10-character cell therefore makes every column 12 wide.
    std::size_t column = 8;
    for (const auto& row : rows)
        for (const auto& cell : row) column = std::max(column, cell.size() + 2);
    out += "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) out += ChannelRow(labels[i], rows[i], column);

    // Without a positive sampling rate the division has no meaning, so the row is left out.
    if (h.samplingFrequency > 0)
        out += Row("Duration", Engineering(RowCount(channels) / h.samplingFrequency, "s"));
    return out;
}

int PrintInfo(const std::vector<std::string>& files, bool json) {
    int exitCode = 0;
    bool first = true;
    for (const auto& name : files) {
        auto report = [&](ConvStatus status, const std::string& reason) {
            // The whole line goes through Visible, since the file name in it can hold characters
            // that would disturb a terminal.
            platform::Write(platform::Stream::Err,
                            Visible(StatusLine(name, reason, status)) + "\n");
            exitCode = 1;
        };
        auto fail = [&](ConvStatus status) { report(status, StatusReason(status)); };
        const OpenedWaveform w = OpenWaveform(name);
        // Handled before the records check because only this failure carries a system error to
        // explain, which is added after the status's own reason.
        if (w.status == kConvOpenFailed) {
            const std::string reason = OpenFailureReason(name, w.openError);
            report(kConvOpenFailed,
                   StatusReason(kConvOpenFailed) + (reason.empty() ? "" : ": " + reason));
            continue;
        }
        if (!w.HasRecords()) {
            fail(w.status);
            continue;
        }
        // A file with nothing past its records, or data past its end, is
        // described first: its settings show why.
        if (json) {
            platform::Write(platform::Stream::Out,
                            DescribeCapture(w.header, w.channels, w.rows, -1, name) + "\n");
        } else {
            // The blank line separates blocks. `first` is cleared only once a file has been
            // described, so files that failed earlier leave no stray blank line at the top.
            if (!first) platform::Write(platform::Stream::Out, "\n");
            platform::Write(platform::Stream::Out, DescribeWfm(name, w.size, w.header, w.channels));
        }
        first = false;
        const auto size = static_cast<std::uint64_t>(w.size);
        // The description is already out at this point; the error line and exit status 1 follow
        // it.
        if (w.status != kConvOk) {
            fail(w.status);
        } else if (std::any_of(w.channels.begin(), w.channels.end(),
                               [size](const WfmChannel& c) { return RunsPastEnd(c, size); })) {
            // Opening succeeded, yet some channel's data reaches beyond the file size, so this
            // uses the status for a short read.
            fail(kConvReadShort);
        }
    }
    return exitCode;
}

}  // namespace cli
