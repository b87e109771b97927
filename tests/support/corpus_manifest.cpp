/*
 * Turns a tab-separated text file into a list of corpus entries and picks out those with a nonzero
 * status. Reading stops at the first fault, which is described in the result's error; entries read
 * before it stay in the list. Callers therefore have to look at error first, as the filter does
 * not.
 */
#include "tests/support/corpus_manifest.h"

#include <charconv>
#include <string_view>

#include "tests/support/wfm_fixture.h"

namespace fixture {

namespace {

// Keeps empty fields, so two tabs in a row yield an empty one between them, and returns at least
// one field. The views point into the caller's text.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// The whole text must be the number: 12x fails because parsing stops before its end, and empty or
// out-of-range text fails too.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

CorpusManifest ReadCorpusManifest() {
    const std::string manifestPath = KORVANE_CORPUS_MANIFEST;
    const std::string folder =
        manifestPath.substr(0, manifestPath.find_last_of('/') + 1) + "corpus/";
    CorpusManifest manifest;
    if (!FileExists(manifestPath)) {
        manifest.error = manifestPath + " is missing";
        return manifest;
    }
    const std::string text = ReadFileText(manifestPath);
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // May land one past the text's end when the last line has no newline; the loop condition
        // then ends the walk.
        at = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the file.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto fields = Fields(line);
        CorpusFile file{.name = std::string(fields[0]),
                        .status = 0,
                        .records = 0,
                        .sentence = {},
                        .what = {},
                        .path = folder + std::string(fields[0])};
        if (fields.size() != 5 || !ParseNumber(fields[1], file.status) ||
            !ParseNumber(fields[2], file.records)) {
            manifest.error = manifestPath + ":" + std::to_string(lineNumber) +
                             ": not five tab-separated fields (file, status, records, sentence, "
                             "what)";
            return manifest;
        }
        if (fields[3] != "-") file.sentence = std::string(fields[3]);
        file.what = std::string(fields[4]);
        if (!FileExists(file.path)) {
            manifest.error = file.path + ", listed in " + manifestPath + ", is missing";
            return manifest;
        }
        manifest.files.push_back(std::move(file));
    }
    // An empty list counts as an error; otherwise a test looping over it would pass without
    // checking anything.
    if (manifest.files.empty()) manifest.error = manifestPath + " lists no file";
    return manifest;
}

std::vector<CorpusFile> FaultyCorpusFiles(const CorpusManifest& manifest) {
    std::vector<CorpusFile> faulty;
    for (const CorpusFile& f : manifest.files)
        if (f.status != 0) faulty.push_back(f);
    return faulty;
}

}  // namespace fixture
