// wfm2csv's options and the page's boxes make one request each; for the same
// asking both must come to the same plan: the same records, rows, format and
// columns, or the same refusal in the same words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "conv/plan/plan.h"
#include "tests/support/wfm_fixture.h"
#include "web/bindings/stream_request.h"

// The cases name only the choices they make; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using fixture::TempDir;

// What a front end resolved: a usage sentence, or what its job would write.
struct Resolved {
    std::string usage;
    std::string format;
    std::vector<std::size_t> records;
    bool time = false;
    bool settingsBlock = true;
    RowPlan rows;
};

Resolved FromPlan(plan::Plan planned) {
    Resolved r;
    r.usage = planned.usage;
    if (!r.usage.empty()) return r;
    const plan::Conversion& c = planned.conversions.at(0);
    r.format = c.format->id;
    r.records = c.choices.records;
    r.time = c.choices.time;
    r.settingsBlock = c.choices.settingsBlock;
    EXPECT_EQ(PlanRows(c.choices.rows, c.capture.rows, c.capture.header.samplingFrequency, r.rows),
              kConvOk);
    return r;
}

// The usage line without the program's name and the pointer to --help.
std::string Sentence(const std::string& usageText) {
    const std::string name = "wfm2csv: ";
    std::string line = usageText.substr(0, usageText.find('\n'));
    return line.rfind(name, 0) == 0 ? line.substr(name.size()) : line;
}

Resolved ThroughWfm2csv(std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), {"-o", "-", input});
    const cli::ParseOutcome parsed = cli::ParseOptions(args, 1);
    if (!parsed.options) return Resolved{.usage = Sentence(parsed.err)};
    return FromPlan(plan::ResolvePlan(cli::RequestOf(*parsed.options, {{input, {}}})));
}

Resolved ThroughThePage(const StreamChoices& choices, const std::string& input) {
    plan::Request request;
    const std::string rowError = StreamRequest(choices, input, request);
    if (!rowError.empty()) return Resolved{.usage = rowError};
    return FromPlan(plan::ResolvePlan(std::move(request)));
}

TEST(SamePlan, Wfm2csvAndThePageResolveAlike) {
    TempDir dir;
    const std::string input = dir.PathUtf8("four.wfm");
    fixture::WriteFileBytes(input, fixture::Wfm::Typical({fixture::Ramp(1000), fixture::Ramp(1000),
                                                          fixture::Ramp(600), fixture::Ramp(1)})
                                       .Layout()
                                       .Bytes());
    const struct {
        std::vector<std::string> args;
        StreamChoices choices;
        bool refused;
    } cases[] = {
        {{}, {}, false},
        {{"-F", "npy", "-C", "CH3,1"}, {.format = "npy", .channels = "CH3,1"}, false},
        {{"--time", "--from", "100r", "--to", "0.5us"},
         {.time = true, .rows = {.from = "100r", .to = "0.5us"}},
         false},
        {{"--every", "7"}, {.rows = {.every = "7"}}, false},
        {{"-F", "mat", "--rows", "40"}, {.format = "mat", .rows = {.rows = "40"}}, false},
        {{"--plain"}, {.plain = true}, false},
        // Refusals: the channel list, the row values, the window, the format.
        {{"-C", "CH9"}, {.channels = "CH9"}, true},
        {{"--from", "2.5x"}, {.rows = {.from = "2.5x"}}, true},
        {{"--every", "0"}, {.rows = {.every = "0"}}, true},
        {{"--from", "5000r"}, {.rows = {.from = "5000r"}}, true},
        {{"--from", "3ms", "--to", "1ms"}, {.rows = {.from = "3ms", .to = "1ms"}}, true},
        {{"--time", "-F", "wav"}, {.format = "wav", .time = true}, true},
        {{"--plain", "-F", "npy"}, {.format = "npy", .plain = true}, true},
    };
    for (const auto& c : cases) {
        const std::string shown = testing::PrintToString(c.args);
        const Resolved cli = ThroughWfm2csv(c.args, input);
        const Resolved page = ThroughThePage(c.choices, input);
        EXPECT_EQ(!cli.usage.empty(), c.refused) << shown << ": " << cli.usage;
        EXPECT_EQ(page.usage, cli.usage) << shown;
        if (c.refused) continue;
        EXPECT_EQ(page.format, cli.format) << shown;
        EXPECT_EQ(page.records, cli.records) << shown;
        EXPECT_EQ(page.time, cli.time) << shown;
        EXPECT_EQ(page.settingsBlock, cli.settingsBlock) << shown;
        EXPECT_EQ(std::make_tuple(page.rows.first, page.rows.end, page.rows.every,
                                  page.rows.buckets, page.rows.rows),
                  std::make_tuple(cli.rows.first, cli.rows.end, cli.rows.every, cli.rows.buckets,
                                  cli.rows.rows))
            << shown;
    }
}

}  // namespace
