// Entry point of wfm2csv. On Windows the arguments arrive as UTF-16 (wmain),
// so any file name can be given; they are handed on as UTF-8 everywhere.
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/path_text.h"
#include "platform/process.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    platform::PrepareProcess();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::ToUtf8(CString(argv[i])));
    return cli::RunWfm2Csv(args);
}
#else
int main(int argc, char** argv) {
    platform::PrepareProcess();
    return cli::RunWfm2Csv(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
