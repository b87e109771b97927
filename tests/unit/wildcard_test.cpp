// The wildcard rule wfm2csv.exe expands its file arguments by: `*` and `?`
// in the last part of a path, matched against the long names of its folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/wildcard.h"

namespace {

using platform::HasWildcard;
using platform::MatchesWildcard;
using platform::SplitAtName;

TEST(Wildcard, PatternAgainstNames) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.wfm", "run1.wfm", true},
        {"*.wfm", "RUN1.WFM", true},  // letter case is ignored
        {"*.wfm", "x.wfmx", false},   // the whole name, not a short name's prefix
        {"*.wfm", "run1.wfm.bak", false},
        {"*.wfm", ".wfm", true},
        {"*", "anything.bin", true},
        {"run?.wfm", "run1.wfm", true},
        {"run?.wfm", "run12.wfm", false},
        {"run?.wfm", "run.wfm", false},   // ? is exactly one character
        {"run?.wfm", "run测.wfm", true},  // one character, three bytes
        {"测试*", "测试 数据.wfm", true},
        {"测试*", "测 试.wfm", false},
        {"a*b*c", "aXXbYYbc", true},  // a star retried further on
        {"a*b*c", "aXXbYYbd", false},
        {"**.wfm", "a.wfm", true},
        {"a[1].wfm", "a[1].wfm", true},  // brackets are characters like any other
        {"a[1].wfm", "a1.wfm", false},
        {"a[?].wfm", "a[x].wfm", true},
        {"*.*", "noextension", true},  // a final dot and stars may stand for the end
        {"run.*", "run", true},
        {"run.*", "run.wfm", true},
        {"run.*", "runs", false},
        {"*.", "run", false},
        {"", "", true},
        {"?", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Wildcard, InvalidTextMatchesOnlyItself) {
    const std::string bad = "a\xff.wfm";
    EXPECT_TRUE(MatchesWildcard(bad, bad));
    EXPECT_TRUE(MatchesWildcard("a?.wfm", bad));  // the stray byte counts as one character
    EXPECT_FALSE(MatchesWildcard("a\xfe.wfm", bad));
}

TEST(Wildcard, FolderPartAsTyped) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        bool wildcard;
    };
    const Case cases[] = {
        {"*.wfm", "", "*.wfm", true},
        {"captures\\*.wfm", "captures\\", "*.wfm", true},
        {"Z:/data/run?.bin", "Z:/data/", "run?.bin", true},
        {"C:run*.wfm", "C:", "run*.wfm", true},  // the drive's current folder
        {"\\\\server\\share\\*.wfm", "\\\\server\\share\\", "*.wfm", true},
        {"cap*\\run1.wfm", "cap*\\", "run1.wfm", false},  // only the last part is a pattern
        {"\\\\?\\C:\\data\\run1.wfm", "\\\\?\\C:\\data\\", "run1.wfm", false},
        {"captures\\", "captures\\", "", false},
        {"run1.wfm", "", "run1.wfm", false},
    };
    for (const Case& c : cases) {
        const platform::PathParts parts = SplitAtName(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(HasWildcard(c.path), c.wildcard) << c.path;
    }
}

}  // namespace
