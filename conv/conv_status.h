// The outcome of one conversion. A stopped job ends with kConvOk too; its
// owner tells the two apart by the result's JobEnd (see conv/job/job_result.h).
#pragma once

enum ConvStatus : unsigned {
    kConvOk = 0,             // all blocks written, or the job was stopped
    kConvOpenFailed = 1,     // the waveform file cannot be opened
    kConvEmptyFile = 2,      // the waveform file is empty
    kConvNoData = 3,         // nothing follows the header and channel records
    kConvBadHeader = 4,      // header or a channel record cut short, or no channels
    kConvCsvCreate = 5,      // the output file cannot be created (or is the waveform file)
    kConvReadShort = 6,      // a read of sample data came back short
    kConvNotWaveform = 7,    // wrong magic
    kConvWriteFailed = 8,    // a write to the output file failed or was short
    kConvInternalError = 9,  // the job ended by an unexpected error (out of memory)
    kConvFormatLimit = 10,   // the output format cannot hold this capture
    kConvNoSampleTime = 11,  // a time column was asked for, but the sampling frequency gives none
    kConvRowsOutside = 12,   // the chosen window of rows holds none of the capture's rows
};
