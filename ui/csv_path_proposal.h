// The CSV path offered for a chosen waveform file: the path cut at its last
// '.' (wherever it is, even inside a folder name) with ".csv" appended.
#pragma once

#include "platform/cstring.h"

inline CString ProposeCsvPath(const CString& sourcePath) {
    const int dot = sourcePath.ReverseFind(KT('.'));
    CString proposed = dot >= 0 ? sourcePath.Left(dot) : sourcePath;
    proposed += KT(".csv");
    return proposed;
}
