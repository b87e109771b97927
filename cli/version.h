// The converter's version: the one of the dialog's version resource.
#pragma once

namespace cli {

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is set by cli/CMakeLists.txt from the project's version"
#endif
constexpr const char* kVersion = KORVANE_VERSION;
// The second line of --version: whose it is and on what terms (LICENSE).
constexpr const char* kLicence = "Copyright (c) the Korvane developers. MIT License: see LICENSE.";

}  // namespace cli
