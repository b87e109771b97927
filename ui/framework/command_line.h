// CCommandLineInfo: what the program was started with, as
// CWinApp::ParseCommandLine reads it from the system's UTF-16 command line.
// Only the first argument counts: the file to open, as "Open with" and a file
// association pass it; further arguments are ignored.
#pragma once

#include "platform/cstring.h"

class CCommandLineInfo {
  public:
    // The first argument, as given (quotes removed); empty without one.
    CString m_strFileName;
};
