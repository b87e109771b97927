// The output path offered for a chosen waveform file: the path cut at its
// last '.' (wherever it is, even inside a folder name) with the extension of
// the dialog's format (the registry's default, CSV) appended. This is the
// dialog's own rule, kept as its users know it: "C:\v1.2\capture" becomes
// "C:\v1.csv". The user sees the proposal and may change it before
// converting. wfm2csv (cli/paths.cpp) writes without such a look, so it cuts
// only at a dot of the file name.
#pragma once

#include <string>
#include <string_view>

#include "conv/formats/registry.h"
#include "platform/cstring.h"

// An ASCII text (a format's extension or name) in the path type.
inline CString AsciiText(std::string_view ascii) {
    return CString(CString::String(ascii.begin(), ascii.end()));
}

inline CString ProposeCsvPath(const CString& sourcePath) {
    const int dot = sourcePath.ReverseFind(TEXT_T('.'));
    CString proposed = dot >= 0 ? sourcePath.Left(dot) : sourcePath;
    proposed += AsciiText(DefaultOutputFormat().extension);
    return proposed;
}

// The Save As dialog's filter for the dialog's format: "CSV File(*.csv)|*.csv||".
inline CString OutputFileFilter() {
    const OutputFormat& format = DefaultOutputFormat();
    const std::string ext = format.extension;
    return AsciiText(FormatDisplayName(format) + " File(*" + ext + ")|*" + ext + "||");
}
