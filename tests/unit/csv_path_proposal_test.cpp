// The CSV path the dialog proposes for a chosen waveform file.
#include "ui/csv_path_proposal.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const TCHAR_T* source;
    const TCHAR_T* proposed;
};

const Case kCases[] = {
    {KT("C:\\data\\run1.wfm"), KT("C:\\data\\run1.csv")},
    {KT("C:\\data\\run.1.bin"), KT("C:\\data\\run.1.csv")},
    {KT("C:\\data\\run1"), KT("C:\\data\\run1.csv")},
    // The search for the dot does not stop at folder separators.
    {KT("C:\\data.old\\run1"), KT("C:\\data.csv")},
    {KT("C:\\data\\run1.csv"), KT("C:\\data\\run1.csv")},
    {KT("C:\\data\\run1."), KT("C:\\data\\run1.csv")},
    {KT(".wfm"), KT(".csv")},
    {KT(""), KT(".csv")},
    {KT("Z:\\tmp\\波形.wfm"), KT("Z:\\tmp\\波形.csv")},
};

TEST(CsvPathProposal, CutsAtTheLastDotAndAppendsCsv) {
    for (const Case& c : kCases) {
        EXPECT_EQ(ProposeCsvPath(CString(c.source)).str(), CString(c.proposed).str());
    }
}

}  // namespace
