// Channel lists as -C takes them: names in any case or 1-based positions,
// in the order given; anything else names the choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conv/wfm/channel_choice.h"

namespace {

// Records of channels 1, 3, 2 and 4, in that file order; a repeated CH3 last.
std::vector<WfmChannel> Records() {
    std::vector<WfmChannel> records;
    for (std::int32_t index : {0, 2, 1, 3, 2}) {
        WfmChannel c{};
        c.channelIndex = index;
        records.push_back(c);
    }
    return records;
}

TEST(ChannelChoice, NamesAndPositionsInTheOrderGiven) {
    struct Case {
        const char* list;
        std::vector<std::size_t> records;
    };
    const Case cases[] = {
        {"CH1", {0}}, {"CH3,CH1", {1, 0}},      {"ch2", {2}}, {"2,1", {1, 0}},
        {"5", {4}},   {"CH4,3,cH1", {3, 2, 0}}, {"CH3", {1}},  // the first record of a repeated
                                                               // name
    };
    for (const Case& c : cases) {
        const ChannelChoice choice = ChooseChannels(c.list, Records());
        EXPECT_EQ(choice.error, "") << c.list;
        EXPECT_EQ(choice.records, c.records) << c.list;
    }
}

TEST(ChannelChoice, AnythingElseNamesTheChoices) {
    for (const char* list : {"CH5", "0", "6", "", "CH1,", ",CH1", "1.0", "+1", "CH 1", "CH01"}) {
        const ChannelChoice choice = ChooseChannels(list, Records());
        EXPECT_TRUE(choice.records.empty()) << list;
        EXPECT_NE(choice.error.find("the channels are CH1, CH3, CH2, CH4, CH3 (or 1 to 5)"),
                  std::string::npos)
            << list << ": " << choice.error;
    }
    const ChannelChoice twice = ChooseChannels("CH2,3", Records());
    EXPECT_TRUE(twice.records.empty());
    EXPECT_EQ(twice.error, "CH2 is chosen twice");
}

TEST(ChannelChoice, EveryNameOfAHugeFileInReverse) {
    // Names are looked up, not searched: this list is 10^10 comparisons long
    // for a search.
    constexpr std::int32_t kChannels = 100000;
    std::vector<WfmChannel> records(kChannels);
    std::string list;
    for (std::int32_t i = 0; i < kChannels; ++i) {
        records[static_cast<std::size_t>(i)].channelIndex = i;
        list += (i ? ",ch" : "ch") + std::to_string(kChannels - i);
    }
    const ChannelChoice choice = ChooseChannels(list, records);
    ASSERT_EQ(choice.error, "");
    ASSERT_EQ(choice.records.size(), std::size_t{kChannels});
    for (std::size_t i = 0; i < choice.records.size(); ++i)
        ASSERT_EQ(choice.records[i], kChannels - 1 - i);
}

}  // namespace
