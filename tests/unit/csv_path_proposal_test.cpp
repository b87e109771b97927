// The CSV path the dialog proposes for a chosen waveform file.
#include "ui/csv_path_proposal.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const TCHAR_T* source;
    const TCHAR_T* proposed;
};

const Case kCases[] = {
    {TEXT_T("C:\\data\\run1.wfm"), TEXT_T("C:\\data\\run1.csv")},
    {TEXT_T("C:\\data\\run.1.bin"), TEXT_T("C:\\data\\run.1.csv")},
    {TEXT_T("C:\\data\\run1"), TEXT_T("C:\\data\\run1.csv")},
    // The search for the dot does not stop at folder separators.
    {TEXT_T("C:\\data.old\\run1"), TEXT_T("C:\\data.csv")},
    {TEXT_T("C:\\data\\run1.csv"), TEXT_T("C:\\data\\run1.csv")},
    {TEXT_T("C:\\data\\run1."), TEXT_T("C:\\data\\run1.csv")},
    {TEXT_T(".wfm"), TEXT_T(".csv")},
    {TEXT_T(""), TEXT_T(".csv")},
    {TEXT_T("Z:\\tmp\\波形.wfm"), TEXT_T("Z:\\tmp\\波形.csv")},
};

TEST(CsvPathProposal, CutsAtTheLastDotAndAppendsCsv) {
    for (const Case& c : kCases) {
        EXPECT_EQ(ProposeCsvPath(CString(c.source)).str(), CString(c.proposed).str());
    }
}

}  // namespace
