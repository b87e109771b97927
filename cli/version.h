// The converter's version: the one of the dialog's version resource.
#pragma once

namespace cli {

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is set by cli/CMakeLists.txt from the project's version"
#endif
constexpr const char* kVersion = KORVANE_VERSION;

}  // namespace cli
