#include "conv/channel_choice.h"

#include <algorithm>
#include <charconv>

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return lower(x) == lower(y);
           });
}

std::string Choices(const std::vector<WfmChannel>& channels) {
    std::string text;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i) text += ", ";
        text += ChannelName(channels[i]);
    }
    return text + " (or 1 to " + std::to_string(channels.size()) + ")";
}

}  // namespace

std::string ChannelName(const WfmChannel& channel) {
    return "CH" + std::to_string(static_cast<std::int64_t>(channel.channelIndex) + 1);
}

ChannelChoice ChooseChannels(std::string_view list, const std::vector<WfmChannel>& channels) {
    ChannelChoice choice;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view item = list.substr(at, comma - at);
        at = comma + 1;
        std::size_t record = channels.size();
        std::size_t position = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), position);
        if (!item.empty() && ec == std::errc() && end == item.data() + item.size()) {
            if (position >= 1 && position <= channels.size()) record = position - 1;
        } else {
            // The first record of that name: a file may repeat a channel number.
            for (std::size_t i = 0; i < channels.size() && record == channels.size(); ++i)
                if (SameName(item, ChannelName(channels[i]))) record = i;
        }
        if (record == channels.size()) {
            choice.error =
                "no channel '" + std::string(item) + "'; the channels are " + Choices(channels);
            choice.records.clear();
            return choice;
        }
        if (std::find(choice.records.begin(), choice.records.end(), record) !=
            choice.records.end()) {
            choice.error = ChannelName(channels[record]) + " is chosen twice";
            choice.records.clear();
            return choice;
        }
        choice.records.push_back(record);
    }
    return choice;
}

std::size_t FindChannel(std::string_view name, const std::vector<WfmChannel>& channels) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string heading = ChannelName(channels[i]);
        if (std::equal(name.begin(), name.end(), heading.begin(), heading.end(),
                       [&](char x, char y) { return lower(x) == lower(y); }))
            return i;
    }
    return channels.size();
}
