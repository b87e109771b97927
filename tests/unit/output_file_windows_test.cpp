// The output policy where only Windows acts: a temporary file that the
// system removes with its handle (and the ways by name where it cannot),
// names that open a device, and a CSV file held open elsewhere, which can be
// neither replaced nor lost.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conv/job/output_file.h"
#include "platform/fault_injection.h"
#include "platform/scoped_handle_win32.h"
#include "tests/support/wfm_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::TempDir;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Every name in the folder.
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(dir.PathUtf8(""))))
        names.push_back(e.path().filename().string());
    return names;
}

std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const std::string& name : Names(dir))
        if (name.find(platform::kTemporaryMark) != std::string::npos) names.push_back(name);
    return names;
}

bool WriteAll(OutputFile& out, const std::string& text) {
    return out.File().Write(text.data(), text.size()) == text.size();
}

// The ways a temporary file is made and placed: marked delete-on-close and
// moved while open, and the ways by name of a system that refuses a step.
struct Way {
    const char* name;
    platform::ByHandleFault fault;
    bool marked;  // the temporary file goes with its handle
};
const Way kWays[] = {
    {"by handle", platform::ByHandleFault::kNone, true},
    {"moved by name, once marked", platform::ByHandleFault::kRename, true},
    {"by name", platform::ByHandleFault::kMark, false},
};

// Takes a way for as long as it lives.
class WayTaken {
  public:
    explicit WayTaken(const Way& way) { platform::g_byHandleFault = way.fault; }
    ~WayTaken() { platform::g_byHandleFault = platform::ByHandleFault::kNone; }
    WayTaken(const WayTaken&) = delete;
    WayTaken& operator=(const WayTaken&) = delete;
};

// However the process ends, its handles close: a marked temporary file goes
// with its handle alone, before any removal of the program's own.
TEST(OutputFileWindows, AMarkedTemporaryFileGoesWithItsHandle) {
    for (const Way& way : kWays) {
        for (const bool oldFile : {false, true}) {
            SCOPED_TRACE(::testing::Message() << way.name << (oldFile ? ", over a file" : ""));
            const WayTaken taken(way);
            TempDir dir;
            if (oldFile) fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
            {
                OutputFailure why;
                OutputFile out =
                    OutputFile::Create(dir.Path("out.csv"), OutputRules{}, nullptr, why);
                ASSERT_TRUE(out.IsOpen());
                ASSERT_TRUE(WriteAll(out, "rows"));
                EXPECT_EQ(Temporaries(dir).size(), 1u);
                out.File().Close();
                EXPECT_EQ(Temporaries(dir).empty(), way.marked);
            }
            EXPECT_TRUE(Temporaries(dir).empty());
            EXPECT_EQ(fixture::FileExists(dir.PathUtf8("out.csv")), oldFile);
        }
    }
}

// Every way places the file, or keeps what the path held and tells why. A
// CSV file held open (a spreadsheet shows it) cannot be replaced, whatever it
// shares: that is told as such. A path that cannot be replaced for another
// reason is not said to be in use.
TEST(OutputFileWindows, EachWayPlacesOrTellsWhy) {
    enum class Meanwhile { kNothing, kTaken, kHeld, kFolder };
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* name;
        bool oldFile;
        bool replace;
        bool sync;
        Meanwhile meanwhile;  // after the output is created, before it is kept
        DWORD share;          // of the holder of out.csv
        OutputFailure::Kind refusal;
        const char* after;  // what out.csv reads; null: a folder
    };
    const Case cases[] = {
        {"a new name", false, false, false, Meanwhile::kNothing, 0, OutputFailure::kNone, "rows"},
        {"a new name, synced", false, false, true, Meanwhile::kNothing, 0, OutputFailure::kNone,
         "rows"},
        {"over a file", true, true, false, Meanwhile::kNothing, 0, OutputFailure::kNone, "rows"},
        {"over a file, synced", true, true, true, Meanwhile::kNothing, 0, OutputFailure::kNone,
         "rows"},
        {"the name taken meanwhile", false, false, false, Meanwhile::kTaken, 0,
         OutputFailure::kExists, "theirs"},
        {"held open, sharing nothing", true, true, false, Meanwhile::kHeld, 0,
         OutputFailure::kInUse, "old"},
        {"held open, sharing reading", true, true, false, Meanwhile::kHeld, FILE_SHARE_READ,
         OutputFailure::kInUse, "old"},
        {"held open, sharing writing", true, true, false, Meanwhile::kHeld, FILE_SHARE_WRITE,
         OutputFailure::kInUse, "old"},
        {"held open, sharing deleting", true, true, false, Meanwhile::kHeld, FILE_SHARE_DELETE,
         OutputFailure::kInUse, "old"},
        {"held open, sharing everything", true, true, true, Meanwhile::kHeld, kAll,
         OutputFailure::kInUse, "old"},
        {"a folder there by then", false, true, false, Meanwhile::kFolder, 0,
         OutputFailure::kCreate, nullptr},
    };
    for (const Way& way : kWays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << way.name << ": " << c.name);
            const WayTaken taken(way);
            TempDir dir;
            const std::string path = dir.PathUtf8("out.csv");
            if (c.oldFile) fixture::WriteFileBytes(path, Bytes("old"));
            OutputRules rules;
            rules.replace = c.replace;
            rules.sync = c.sync;
            {
                OutputFailure why;
                OutputFile out = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why);
                ASSERT_TRUE(out.IsOpen());
                ASSERT_TRUE(WriteAll(out, "rows"));
                if (c.meanwhile == Meanwhile::kTaken)
                    fixture::WriteFileBytes(path, Bytes("theirs"));
                if (c.meanwhile == Meanwhile::kFolder) fs::create_directory(fs::path(path));
                platform::ScopedHandle holder(c.meanwhile != Meanwhile::kHeld
                                                  ? INVALID_HANDLE_VALUE
                                                  : CreateFileW(dir.Path("out.csv").str().c_str(),
                                                                GENERIC_READ | GENERIC_WRITE,
                                                                c.share, nullptr, OPEN_EXISTING,
                                                                FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_EQ(holder.valid(), c.meanwhile == Meanwhile::kHeld);
                EXPECT_EQ(out.Keep(why), c.refusal == OutputFailure::kNone);
                EXPECT_EQ(why.kind, c.refusal);
            }
            EXPECT_TRUE(Temporaries(dir).empty());
            if (!c.after) {
                EXPECT_TRUE(fs::is_directory(fs::path(path)));
                continue;
            }
            EXPECT_EQ(fixture::ReadFileText(path), c.after);
            if (c.meanwhile != Meanwhile::kHeld) continue;
            // Let go, the file is replaced.
            OutputFailure why;
            OutputFile out = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why);
            ASSERT_TRUE(out.IsOpen());
            ASSERT_TRUE(WriteAll(out, "rows"));
            EXPECT_TRUE(out.Keep(why));
            EXPECT_EQ(fixture::ReadFileText(path), "rows");
        }
    }
}

// A name that Windows maps to a device is refused where it reads as a file
// name; a bare device name is the device, written and never made a file.
TEST(OutputFileWindows, DeviceNames) {
    struct Case {
        const char* name;
        bool device;  // written to the device; else refused
    };
    const Case cases[] = {
        {"nul.csv", false},  {"AUX.csv", false},      {"com1.csv", false},
        {"nul .csv", false}, {"Lpt9.txt.csv", false}, {"con.csv", false},
        {"NUL", true},       {"nul", true},           {"NUL:", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool inFolder : {false, true}) {
            const std::string path = inFolder ? dir.PathUtf8(c.name) : std::string(c.name);
            OutputFailure why;
            OutputFile out = OutputFile::Create(path, OutputRules{}, nullptr, why);
            EXPECT_EQ(out.IsOpen(), c.device);
            if (c.device) {
                EXPECT_FALSE(out.IsOwnFile());
                EXPECT_TRUE(WriteAll(out, "rows"));
                EXPECT_TRUE(out.Keep(why));
            } else {
                EXPECT_EQ(why.kind, OutputFailure::kDeviceName);
            }
        }
    }
    // The device by its own name, in no folder.
    OutputFailure why;
    OutputFile out = OutputFile::Create("\\\\.\\NUL", OutputRules{}, nullptr, why);
    ASSERT_TRUE(out.IsOpen()) << why.error.Text();
    EXPECT_FALSE(out.IsOwnFile());
    EXPECT_TRUE(WriteAll(out, "rows"));
    EXPECT_TRUE(out.Keep(why));
    EXPECT_TRUE(Names(dir).empty());
}

TEST(OutputFileWindows, NamesLikeDevicesAreFiles) {
    TempDir dir;
    for (const char* name : {"nulx.csv", "aux_1.csv", "data.nul", "com0.csv"}) {
        SCOPED_TRACE(name);
        OutputFailure why;
        OutputFile out = OutputFile::Create(dir.Path(name), OutputRules{}, nullptr, why);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.IsOwnFile());
        ASSERT_TRUE(WriteAll(out, "rows"));
        EXPECT_TRUE(out.Keep(why));
        EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8(name)), "rows");
    }
}

}  // namespace
#endif
