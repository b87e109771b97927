/*
 * Numbers tables in one pass, with a map from the bits of scale and offset to the table already
 * given to them.
 */
#include "conv/formats/table_sharing.h"

#include <map>
#include <utility>

#include "conv/bit_copy.h"

TableSharing ShareTables(const std::vector<WfmChannel>& channels) {
    TableSharing sharing;
    sharing.tableOfChannel.reserve(channels.size());
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> index;
    for (std::size_t j = 0; j < channels.size(); ++j) {
        const auto key = std::make_pair(BitCopy<std::uint64_t>(channels[j].verticalDivision),
                                        BitCopy<std::uint64_t>(channels[j].verticalOffset));
        // The count of tables so far is the next number; a known key keeps its earlier one.
        // Settings A, B, A give source {0, 1} and tableOfChannel {0, 1, 0}.
        const auto [it, added] =
            index.try_emplace(key, static_cast<std::uint32_t>(sharing.source.size()));
        if (added) sharing.source.push_back(j);
        sharing.tableOfChannel.push_back(it->second);
    }
    return sharing;
}
