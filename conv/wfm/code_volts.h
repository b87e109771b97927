// The volts of a channel's 256 sample codes: the one computation every output
// takes its values from (the CSV's number texts, the float arrays, the
// description and the picture).
#pragma once

#include <array>

#include "conv/wfm/wfm_format.h"

// The volts of the 256 sample codes of a channel, from its verticalDivision and
// verticalOffset, with the double operations in the fixed order that decides
// the last bits of each value.
std::array<double, 256> CodeVolts(const WfmChannel& channel);
