// Runs a program to its end and returns its exit status, for tests that drive
// wfm2csv as a user would. Standard output and error go to the given files.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct ProcessOutcome {
    bool started = false;
    int exitCode = -1;
};

// `args[0]` is the program. All texts are UTF-8. Empty `outPath`/`errPath`
// leave the stream as it is.
ProcessOutcome RunProcess(const std::vector<std::string>& args, const std::string& outPath = {},
                          const std::string& errPath = {});

}  // namespace clitest
