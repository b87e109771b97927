#include "conv/csv/csv_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

namespace {

fixture::Wfm TwoChannels() {
    auto w = fixture::Wfm::Typical({fixture::Ramp(4), fixture::Ramp(4)});
    std::strcpy(w.header.deviceName, "Scope, Model 4");  // a comma stays as it is
    w.header.horizontalDivision = 0.0005;
    w.header.horizontalOffset = -0.0002;
    w.header.acquisitionMode = 3;
    w.header.samplingFrequency = 2.5e5;
    w.header.dataStartTime = -0.00123;
    w.header.triggerMode = 1;
    w.header.triggerSource = 2;
    WfmChannel& a = w.channels[0].record;
    a.channelIndex = 0;
    a.coupleMode = 1;
    a.bandwidthLimit = 1;
    a.probeType = 0;
    a.probeAttenuation = 10;
    a.reversed = 0;
    a.verticalDivision = 0.5;
    a.verticalOffset = -0.0005;
    WfmChannel& b = w.channels[1].record;
    b.channelIndex = 2;
    b.coupleMode = 2;
    b.bandwidthLimit = 0;
    b.probeType = 1;
    b.probeAttenuation = 10;
    b.reversed = 1;
    b.verticalDivision = 0.0005;
    b.verticalOffset = 1.5;
    return w;
}

std::vector<WfmChannel> Records(const fixture::Wfm& w) {
    std::vector<WfmChannel> out;
    for (const auto& c : w.channels) out.push_back(c.record);
    return out;
}

TEST(CsvHeader, WholeBlockOfTwoChannels) {
    auto w = TwoChannels();
    const char* expected =
        "Device Name,Scope, Model 4\r\n"
        "Firmware Version,1.2.3\r\n"
        "Data Format,BYTE\r\n"
        "Horizontal Division,0.5ms/div\r\n"
        "Horizontal Offset,-0.2ms\r\n"
        "Acquisition Mode,H-Res\r\n"
        "Sampling Frequency,250KSa/s\r\n"
        "Data Start Time,-0.00123\r\n"
        "Trigger Mode,Normal\r\n"
        "Trigger Source,CH3\r\n"
        "Trigger Type,Edge\r\n"
        ",,\r\n"
        "Couple Mode,AC,GND\r\n"
        "Bandwidth Limit,20Mhz,Off\r\n"
        "Probe Type,Voltage,Current\r\n"
        "Probe Attenuation,10X,10V/A\r\n"
        "Reversed,Off,On\r\n"
        "Vertical Division,0.5V/div,0.5mV/div\r\n"
        "Vertical Offset,-0.5mV,1.5V\r\n"
        "Vertical Unit,V,mV\r\n"
        "Num,CH1,CH3\r\n";
    EXPECT_EQ(BuildCsvHeader(w.header, Records(w)), expected);

    // The job's output opens with the same text, the data rows after it.
    fixture::TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("h.wfm"), w.Bytes());
    ASSERT_EQ(fixture::RunJob(dir.Path("h.wfm"), dir.Path("h.csv")).status, kConvOk);
    EXPECT_TRUE(
        fixture::ReadFileText(dir.PathUtf8("h.csv")).starts_with(std::string(expected) + "0,"));
}

TEST(CsvHeader, OneChannelLinesHaveNoTrailingComma) {
    auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
    std::string block = BuildCsvHeader(w.header, Records(w));
    EXPECT_NE(block.find("\r\nCouple Mode,DC\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\nProbe Attenuation,10X\r\n"), std::string::npos);
    EXPECT_TRUE(block.ends_with("\r\nVertical Unit,V\r\nNum,CH1\r\n"));
}

// The line of `label` in the block of a one-channel file with one field set.
std::string LineOf(const std::string& block, const std::string& label) {
    std::size_t p = block.find("\r\n" + label);
    if (p == std::string::npos) return "";
    p += 2;
    return block.substr(p, block.find("\r\n", p) - p);
}

TEST(CsvHeader, TimeScale) {
    struct Case {
        double division, offset;
        const char *divLine, *offLine;
    } cases[] = {
        {0.0005, -0.0002, "Horizontal Division,0.5ms/div", "Horizontal Offset,-0.2ms"},
        {0.001, 0.001, "Horizontal Division,0.001s/div", "Horizontal Offset,0.001s"},
        {2e-10, 0, "Horizontal Division,0.2ns/div", "Horizontal Offset,0ns"},
        {0, -0.0, "Horizontal Division,0ns/div", "Horizontal Offset,0ns"},
        {5e-13, 5e-7, "Horizontal Division,0.5ps/div", "Horizontal Offset,0.5us"},
        {0.002, 3, "Horizontal Division,0.002s/div", "Horizontal Offset,3s"},
        {1e-12, -1e-9, "Horizontal Division,0.001ns/div", "Horizontal Offset,-0.001us"},
    };
    for (const Case& c : cases) {
        auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
        w.header.horizontalDivision = c.division;
        w.header.horizontalOffset = c.offset;
        std::string block = BuildCsvHeader(w.header, Records(w));
        EXPECT_EQ(LineOf(block, "Horizontal Division,"), c.divLine);
        EXPECT_EQ(LineOf(block, "Horizontal Offset,"), c.offLine);
    }
}

TEST(CsvHeader, VoltageScale) {
    struct Case {
        double division, offset;
        const char *divLine, *offLine, *unitLine;
    } cases[] = {
        {0.5, 0, "Vertical Division,0.5V/div", "Vertical Offset,0mV", "Vertical Unit,V"},
        {0.0005, -0.0005, "Vertical Division,0.5mV/div", "Vertical Offset,-0.5mV",
         "Vertical Unit,mV"},
        {0, 2, "Vertical Division,0mV/div", "Vertical Offset,2V", "Vertical Unit,mV"},
        {5e-7, 1e-6, "Vertical Division,0.5uV/div", "Vertical Offset,0.001mV", "Vertical Unit,uV"},
        {0.005, 0.001, "Vertical Division,0.005V/div", "Vertical Offset,0.001V", "Vertical Unit,V"},
    };
    for (const Case& c : cases) {
        auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
        w.channels[0].record.verticalDivision = c.division;
        w.channels[0].record.verticalOffset = c.offset;
        std::string block = BuildCsvHeader(w.header, Records(w));
        EXPECT_EQ(LineOf(block, "Vertical Division,"), c.divLine);
        EXPECT_EQ(LineOf(block, "Vertical Offset,"), c.offLine);
        EXPECT_EQ(LineOf(block, "Vertical Unit,"), c.unitLine);
    }
}

TEST(FormatSampleRate, Scale) {
    struct Case {
        double rate, number;
        const char* unit;
    } cases[] = {
        {1e9, 1, "GSa/s"}, {2.5e9, 2.5, "GSa/s"}, {2.5e5, 250, "KSa/s"}, {999, 999, "Sa/s"},
        {1e6, 1, "MSa/s"}, {1000, 1, "KSa/s"},    {0, 0, "Sa/s"},        {-5e9, -5e9, "Sa/s"},
    };
    for (const Case& c : cases) {
        std::string unit;
        EXPECT_EQ(FormatSampleRate(c.rate, unit), c.number) << c.rate;
        EXPECT_EQ(unit, c.unit) << c.rate;
    }
}

TEST(CsvHeader, ValuesOutsideTheirListsAreWrittenAsNumbers) {
    auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
    w.header.acquisitionMode = 9;
    w.header.triggerSource = -1;
    w.channels[0].record.coupleMode = 3;
    w.channels[0].record.probeType = 7;
    w.channels[0].record.probeAttenuation = 100;
    w.channels[0].record.channelIndex = 2147483647;
    std::string block = BuildCsvHeader(w.header, Records(w));
    EXPECT_EQ(LineOf(block, "Acquisition Mode,"), "Acquisition Mode,9");
    EXPECT_EQ(LineOf(block, "Trigger Source,"), "Trigger Source,-1");
    EXPECT_EQ(LineOf(block, "Couple Mode,"), "Couple Mode,3");
    EXPECT_EQ(LineOf(block, "Probe Type,"), "Probe Type,7");
    EXPECT_EQ(LineOf(block, "Probe Attenuation,"), "Probe Attenuation,100");
    EXPECT_EQ(LineOf(block, "Num,"), "Num,CH2147483648");
}

TEST(CsvHeader, SlotWithoutNulEndsAtItsEnd) {
    auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
    std::memset(w.header.dataFormat, 'F', sizeof w.header.dataFormat);
    std::string block = BuildCsvHeader(w.header, Records(w));
    EXPECT_EQ(LineOf(block, "Data Format,"), "Data Format," + std::string(44, 'F'));
}

}  // namespace

TEST(CsvHeader, LineBreaksInTextFieldsAreWrittenAsSpaces) {
    // Each text slot with CR, LF and CR LF in it: the field stays on its
    // line, every other byte as it is, and the heading stays on line 21.
    const auto put = [](char* slot, std::size_t size, const std::string& text) {
        std::memset(slot, 0, size);
        std::memcpy(slot, text.data(), std::min(size, text.size()));
    };
    const std::string text = "A\r\nB\rC\nD,\"E\"\t";
    const std::string written = "A  B C D,\"E\"\t";
    for (const std::string label :
         {"Device Name,", "Firmware Version,", "Data Format,", "Trigger Type,"}) {
        auto w = fixture::Wfm::Typical({fixture::Ramp(1)});
        WfmHeader& h = w.header;
        if (label == "Device Name,") put(h.deviceName, sizeof h.deviceName, text);
        if (label == "Firmware Version,") put(h.firmwareVersion, sizeof h.firmwareVersion, text);
        if (label == "Data Format,") put(h.dataFormat, sizeof h.dataFormat, text);
        if (label == "Trigger Type,") put(h.triggerType, sizeof h.triggerType, text);
        const std::string block = BuildCsvHeader(h, Records(w));
        EXPECT_EQ(LineOf("\r\n" + block, label), label + written);
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = block.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        EXPECT_EQ(lines, 21u) << label;
        // Every CR ends a line with its LF, and every LF follows a CR.
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (block[i] == '\r') {
                EXPECT_EQ(block[i + 1], '\n') << label << " at " << i;
            }
            if (block[i] == '\n') {
                EXPECT_EQ(block[i - 1], '\r') << label << " at " << i;
            }
        }
        EXPECT_TRUE(block.ends_with("\r\nNum,CH1\r\n")) << label;
    }
}
