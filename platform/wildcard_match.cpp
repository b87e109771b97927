#include <string>

#include "platform/wildcard.h"

namespace platform {

namespace {

// The UTF-8 text as code points, ASCII letters upper-cased; a byte that
// starts no valid sequence stands for itself (above the code points' range,
// so that it matches only the same byte).
std::u32string FoldedCodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool valid = length != 0 && i + length <= text.size();
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1Fu
                     : length == 3 ? lead & 0x0Fu
                                   : lead & 0x07u;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            out.push_back(0x110000u + lead);
            ++i;
            continue;
        }
        if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
        out.push_back(c);
        i += length;
    }
    return out;
}

// `*` and `?` over code points: the last star seen is retried one character
// further on each mismatch, which is enough since a later star can match
// whatever an earlier one would.
bool Matches(std::u32string_view pattern, std::u32string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::u32string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::u32string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

}  // namespace

PathParts SplitAtName(std::string_view path) {
    std::size_t start = path.find_last_of("\\/");
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
    return {path.substr(0, start), path.substr(start)};
}

bool HasWildcard(std::string_view path) {
    return SplitAtName(path).name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    const std::u32string p = FoldedCodePoints(pattern);
    const std::u32string n = FoldedCodePoints(name);
    if (Matches(p, n)) return true;
    // "NAME.*": the dot and its stars may stand for the end of the name.
    std::size_t end = p.size();
    while (end > 0 && p[end - 1] == U'*') --end;
    if (end == p.size() || end == 0 || p[end - 1] != U'.') return false;
    return Matches(std::u32string_view(p).substr(0, end - 1), n);
}

}  // namespace platform
