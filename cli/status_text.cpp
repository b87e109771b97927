#include "cli/status_text.h"

#include "conv/conv_status.h"

namespace cli {

const char* StatusReason(unsigned status) {
    switch (status) {
        case kConvOk:
            return "converted";
        case kConvOpenFailed:
            return "cannot open the waveform file";
        case kConvEmptyFile:
            return "the waveform file is empty";
        case kConvNoData:
            return "the waveform file has no data section";
        case kConvBadHeader:
            return "header information error (header or channel records cut short, or no channels)";
        case kConvCsvCreate:
            return "cannot create the CSV file";
        case kConvReadShort:
            return "reading the sample data failed (the file ends early)";
        case kConvNotWaveform:
            return "not a waveform file";
        case kConvWriteFailed:
            return "writing the CSV file failed";
        case kConvInternalError:
            return "internal error (out of memory?)";
        default:
            return "unknown error";
    }
}

std::string StatusLine(const std::string& file, const std::string& reason, unsigned status) {
    return "wfm2csv: " + file + ": " + reason + " (status " + std::to_string(status) + ")";
}

}  // namespace cli
