// Which channel records a conversion writes, from a list such as "CH1,CH3"
// or "2,1": names as the data rows' heading shows them (in any letter case),
// or 1-based positions in file order. The list also sets the output order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "conv/wfm/wfm_format.h"

struct ChannelChoice {
    std::vector<std::size_t> records;  // positions in the file, in output order
    std::string error;                 // set when the list names no valid choice
};

ChannelChoice ChooseChannels(std::string_view list, const std::vector<WfmChannel>& channels);

// The first record named `name` in any letter case ("ch2" finds CH2; a file
// may repeat a channel number), or channels.size() when none is.
std::size_t FindChannel(std::string_view name, const std::vector<WfmChannel>& channels);
