/*
 * Checks how the texts of the --from, --to, --every and --rows options become a row choice, and
 * what the user reads when they cannot. Texts wrong by themselves are refused while parsing, with
 * no capture at hand; a window that parses is then held against an opened capture, whose row count
 * and sampling frequency decide whether it lies inside. Messages are compared whole, so a change
 * of wording has to be made here too.
 */
#include "conv/wfm/row_choice_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParseRowChoice, OptionTextsToAChoiceOrTheUsageError) {
    struct Case {
        // The texts stand in the order from, to, every, rows; an empty pair of braces is an option
        // not given.
        RowChoiceTexts given;
        std::string error;  // empty: parsed
    };
    // The window's end row is left out of it, which is why 5r to 5r is empty and not one row long.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"2.5us", "1000r", "3", {}}, ""},
        {{{}, {}, {}, "1000"}, ""},
        {{"2.5x", {}, {}, {}},
         "--from takes seconds from the first sample (0.5, 2.5us, 10ms) or a row number with r "
         "after it (1000r); \"2.5x\" is neither"},
        {{{}, "-1r", {}, {}},
         "--to takes seconds from the first sample (0.5, 2.5us, 10ms) or a row number with r "
         "after it (1000r); \"-1r\" is neither"},
        {{{}, {}, "0", {}}, "--every takes a whole number of rows, 1 or more; \"0\" is not one"},
        {{{}, {}, {}, "1"},
         "--rows takes a whole number of rows, 2 or more (a minimum and a maximum); \"1\" is not "
         "one"},
        {{{}, {}, "2", "10"}, "--every and --rows cannot be used together"},
        {{"3ms", "1ms", {}, {}}, "--from 3ms --to 1ms: the window is empty"},
        {{"5r", "5r", {}, {}}, "--from 5r --to 5r: the window is empty"},
        // Seconds against a row number: only the capture can tell.
        {{"3ms", "10r", {}, {}}, ""},
    };
    for (const Case& c : cases) {
        const RowChoiceParse parse = ParseRowChoice(c.given);
        EXPECT_EQ(parse.error, c.error)
            << c.given.from.value_or("-") << " " << c.given.to.value_or("-");
    }
    const RowChoice choice = ParseRowChoice({"2.5us", "1000r", "3", {}}).choice;
    EXPECT_EQ(choice.from.unit, RowBound::kSeconds);
    EXPECT_DOUBLE_EQ(choice.from.seconds, 2.5e-6);
    EXPECT_EQ(choice.to.unit, RowBound::kRow);
    EXPECT_EQ(choice.to.row, 1000u);
    EXPECT_EQ(choice.every, 3u);
    EXPECT_EQ(ParseRowChoice({{}, {}, {}, "1000"}).choice.peaks, 1000u);
}

TEST(RowsOutsideCapture, NamesTheWindowTheFileAndTheCapturesLength) {
    OpenedWaveform capture;
    capture.status = kConvOk;
    capture.channels.resize(1);
    capture.rows = 70000;
    capture.header.samplingFrequency = 3.3e7;
    // Holds the capture by reference, so the changes of frequency and status made below reach the
    // later calls.
    const auto outside = [&capture](RowChoiceTexts texts) {
        return RowsOutsideCapture(ParseRowChoice(texts).choice, capture, "run1.wfm");
    };
    // At 33 MHz, 1 s falls on row 33000000, far past 70000; the length shown is 70000 / 3.3e7 s.
    EXPECT_EQ(outside({"1s", {}, {}, {}}),
              "--from 1s: run1.wfm: the window lies outside the capture (70000 rows, "
              "0.0021212121212121214 s)");
    // Rows count from 0, so 69999 is the last one and still inside.
    EXPECT_EQ(outside({"69999r", {}, {}, {}}), std::nullopt);
    EXPECT_EQ(outside({}), std::nullopt);
    capture.header.samplingFrequency = 0;
    // A row number is judged without sample times, but the length in seconds drops out of the
    // message.
    EXPECT_EQ(outside({"70000r", {}, {}, {}}),
              "--from 70000r: run1.wfm: the window lies outside the capture (70000 rows)");
    EXPECT_EQ(outside({"1ms", {}, {}, {}}),
              "run1.wfm: its sampling frequency gives no times; give rows as 1000r");
    // A file whose records could not be read is left to its job.
    capture.status = kConvBadHeader;
    EXPECT_EQ(outside({"70000r", {}, {}, {}}), std::nullopt);
}

}  // namespace
