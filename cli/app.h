// wfm2csv as a whole: parses the command line and either prints the files'
// settings (--info) or converts them. Returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// `args`: the UTF-8 arguments without the program name.
int RunWfm2Csv(const std::vector<std::string>& args);

}  // namespace cli
