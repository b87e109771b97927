/*
 * Check fills the result stage by stage and returns at the first defect, so fields of later stages
 * keep their defaults; OpenWaveform stores its status.
 */
#include "conv/wfm/open_waveform.h"

#include "conv/wfm/wfm_reader.h"

namespace {

ConvStatus Check(OpenedWaveform& w, const std::string& path, WaveformDepth depth) {
    w.file = platform::File::OpenRead(path);
    if (!w.file.IsOpen()) {
        w.openError = platform::OsError::Last();
        return kConvOpenFailed;
    }
    w.size = w.file.Size();
    if (w.size < 0) {
        w.openError = platform::OsError::Last();
        // Assigned after Last(), because closing the file could replace the system's error.
        w.file = platform::File();
        return kConvOpenFailed;
    }
    if (w.size == 0) return kConvEmptyFile;
    if (depth == WaveformDepth::kFileOnly) return kConvOk;

    const std::int32_t read = ReadWfmHeader(w.file, w.header, w.channels);
    // A failed read may leave some records behind; they are dropped so that none are taken for
    // valid.
    if (read <= 0) {
        w.channels.clear();
        return read == 0 ? kConvBadHeader : kConvNotWaveform;
    }
    w.rows = RowCount(w.channels);
    const std::uint64_t consumed =
        kWfmHeaderSize + static_cast<std::uint64_t>(kWfmChannelSize) * w.channels.size();
    // A file that ends with its last record holds no samples.
    return consumed >= static_cast<std::uint64_t>(w.size) ? kConvNoData : kConvOk;
}

}  // namespace

OpenedWaveform OpenWaveform(const std::string& path, WaveformDepth depth) {
    OpenedWaveform w;
    w.status = Check(w, path, depth);
    return w;
}
