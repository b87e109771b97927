/*
 * Resolves channels given as text to record indexes. ChooseChannels takes a comma-separated list,
 * tries each item as a position and then as a name, and gives up at the first bad item with an
 * error and no records. FindChannel looks up a single name by a plain scan, without building a
 * map.
 */
#include "conv/wfm/channel_choice.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace {

// Changes ASCII letters only, so the result does not depend on the program's locale.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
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

ChannelChoice ChooseChannels(std::string_view list, const std::vector<WfmChannel>& channels) {
    ChannelChoice choice;
    // Built at the first name: a list of positions needs no names. The first
    // record of a name wins, since a file may repeat a channel number.
    std::unordered_map<std::string, std::size_t> byName;
    std::vector<bool> chosen(channels.size(), false);
    std::size_t at = 0;
    // With `<=`, an empty list or a trailing comma still yields one empty item, which is looked up
    // as a name and does not mean all channels.
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view item = list.substr(at, comma - at);
        at = comma + 1;
        // One past the last record stands for "not found"; position 0 or one too large leaves it
        // so.
        std::size_t record = channels.size();
        std::size_t position = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), position);
        // The whole item must be digits: "2" is record 1, while "2x" or a number too large for the
        // type is tried as a name. Spaces are not trimmed.
        if (!item.empty() && ec == std::errc() && end == item.data() + item.size()) {
            if (position >= 1 && position <= channels.size()) record = position - 1;
        } else {
            if (byName.empty())
                for (std::size_t i = 0; i < channels.size(); ++i)
                    byName.try_emplace(Lower(ChannelName(channels[i])), i);
            const auto found = byName.find(Lower(item));
            if (found != byName.end()) record = found->second;
        }
        if (record == channels.size()) {
            choice.error =
                "no channel '" + std::string(item) + "'; the channels are " + Choices(channels);
            choice.records.clear();
            return choice;
        }
        // Compared by record, so a name and a position that mean the same channel also clash.
        if (chosen[record]) {
            choice.error = ChannelName(channels[record]) + " is chosen twice";
            choice.records.clear();
            return choice;
        }
        chosen[record] = true;
        choice.records.push_back(record);
    }
    return choice;
}

std::size_t FindChannel(std::string_view name, const std::vector<WfmChannel>& channels) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string heading = ChannelName(channels[i]);
        // The four-iterator form compares lengths too, so "CH1" does not match "CH10".
        if (std::equal(name.begin(), name.end(), heading.begin(), heading.end(),
                       [&](char x, char y) { return lower(x) == lower(y); }))
            return i;
    }
    return channels.size();
}
