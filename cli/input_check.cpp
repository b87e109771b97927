#include "cli/input_check.h"

#include "cli/paths.h"
#include "conv/wfm/open_waveform.h"

namespace cli {

std::string OpenFailureReason(const std::string& path, const platform::OsError& error) {
    const std::string system = error.Text();
    if (IsDirectory(path)) return "it is a folder";
    if (system.empty() && PathExists(path)) return "it is not a regular file";
    return system;
}

InputCheck CheckInput(const std::string& path) {
    InputCheck check;
    const OpenedWaveform w = OpenWaveform(ToPath(path), WaveformDepth::kFileOnly);
    if (w.status == kConvOpenFailed) {
        check.reason = OpenFailureReason(path, w.openError);
        return check;
    }
    check.readable = true;
    check.bytes = static_cast<std::uint64_t>(w.size);
    return check;
}

}  // namespace cli
