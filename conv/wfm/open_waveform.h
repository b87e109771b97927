// Opens a waveform file and checks it as every reader of one does (the job,
// --info, wfm2csv's early look at its inputs, the Python module): one rule
// for each defect's status, in one order.
#pragma once

#include <cstddef>
#include <string>
#include <cstdint>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm/wfm_format.h"
#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/os_error.h"

struct OpenedWaveform {
    // kConvOk, or the first defect found: kConvOpenFailed, kConvEmptyFile,
    // then kConvBadHeader or kConvNotWaveform from the records, then
    // kConvNoData when nothing follows them. Data running past the end of
    // the file is left to the reader (see RunsPastEnd).
    ConvStatus status = kConvOpenFailed;
    // After kConvOpenFailed: the system's reason, unset when it gave none.
    platform::OsError openError;
    // Open unless the status is kConvOpenFailed; positioned past the records.
    platform::File file;
    std::int64_t size = 0;
    // Read when the status is kConvOk or kConvNoData (and the depth is
    // kRecords); a record's name is ChannelName(record); the row count is that
    // of all the records.
    WfmHeader header{};
    std::vector<WfmChannel> channels;
    std::uint32_t rows = 0;

    // The header and channel records were read (the status is kConvOk or kConvNoData).
    bool HasRecords() const {
        return (status == kConvOk || status == kConvNoData) && !channels.empty();
    }
};

// How far OpenWaveform reads: the records too (the default), or only the
// file and its size, for a caller that checks many inputs before it starts
// and must not hold the records of each (a file may hold tens of thousands).
enum class WaveformDepth { kRecords, kFileOnly };

// `path` in UTF-8.
OpenedWaveform OpenWaveform(const std::string& path,
                            WaveformDepth depth = WaveformDepth::kRecords);
