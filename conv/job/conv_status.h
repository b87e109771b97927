// The outcome of one conversion, carried in the wParam of WM_CONV_DONE, and
// the notifications a job posts to its owner. A stopped job posts kConvOk
// too; its owner tells the two apart with CFileConv::Completed() (see
// conv/outcome.h).
#pragma once

#include "platform/win_types.h"

// Posted after each of the job's 100 blocks. lParam is the job's id.
constexpr UINT WM_CONV_PROGRESS = WM_USER + 101;
// Posted exactly once when the job ends. wParam is the ConvStatus, lParam the job's id.
constexpr UINT WM_CONV_DONE = WM_USER + 102;
// Posted once when the output is a FIFO without a reader: the job waits for
// one, or for a stop. lParam is the job's id.
constexpr UINT WM_CONV_WAITING = WM_USER + 103;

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
};
