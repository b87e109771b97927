// The output policy: a CSV path shows the kept result or what it held
// before, never a piece of both; streams are written in place and never
// removed; no output is ever one of the inputs.
#include "conv/job/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#endif

#include "platform/fault_injection.h"
#include "platform/temporary_files.h"
#include "tests/support/job_events.h"
#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::FsPath;
using fixture::TempDir;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Names in the folder that belong to temporary files.
std::vector<std::string> Temporaries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FsPath(dir.PathUtf8(""))))
        if (e.path().filename().string().find(platform::kTemporaryMark) != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// How a temporary file is made: without a name (O_TMPFILE, on Linux), or
// named, as where the file system cannot do that (and on Windows).
enum class Temporary { kUnnamed, kNamed };

class OutputFileEither : public ::testing::TestWithParam<Temporary> {
  protected:
#ifndef _WIN32
    void SetUp() override {
        platform::g_tmpfileRefusal = Named() ? EOPNOTSUPP : 0;
    }
    void TearDown() override {
        platform::g_tmpfileRefusal = 0;
    }
#endif
    bool Named() const {
        return GetParam() == Temporary::kNamed;
    }

    // One output is being written in the folder, in a file of the kind
    // the test is for; and no other.
    void ExpectWriting(const TempDir& dir, std::size_t outputs = 1) const {
        EXPECT_EQ(Temporaries(dir).size(), Named() ? outputs : 0u);
        EXPECT_EQ(fixture::UnnamedFilesOpenIn(dir), Named() ? 0 : static_cast<int>(outputs));
    }
    // Nothing of a temporary file is left, named or open.
    static void ExpectNoneLeft(const TempDir& dir) {
        EXPECT_TRUE(Temporaries(dir).empty());
        EXPECT_EQ(fixture::UnnamedFilesOpenIn(dir), 0);
    }
};

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Temporary, OutputFileEither, ::testing::Values(Temporary::kNamed));
#else
INSTANTIATE_TEST_SUITE_P(Temporary, OutputFileEither,
                         ::testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         [](const auto& p) {
                             return p.param == Temporary::kNamed ? "Named" : "Unnamed";
                         });
#endif

bool WriteAll(OutputFile& out, const std::string& text) {
    return out.File().Write(text.data(), text.size()) == text.size();
}

enum class Before { kNothing, kFile, kLinkToFile, kDanglingLink, kFolder };
enum class End { kKeep, kAbandon };

struct PathCase {
    const char* name;
    Before before;
    bool replace;
    OutputFailure::Kind refusal;  // kNone: created
    End end;
    const char* after;  // what out.csv reads afterwards; null: nothing there
    bool linkAfter;     // out.csv is still the link
};

void Prepare(const TempDir& dir, Before before) {
    const fs::path out = FsPath(dir.PathUtf8("out.csv"));
    fixture::WriteFileBytes(dir.PathUtf8("precious.txt"), Bytes("precious"));
    switch (before) {
        case Before::kNothing:
            break;
        case Before::kFile:
            fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
            break;
        case Before::kLinkToFile:
            fs::create_symlink("precious.txt", out);
            break;
        case Before::kDanglingLink:
            fs::create_symlink("nowhere.txt", out);
            break;
        case Before::kFolder:
            fs::create_directory(out);
            break;
    }
}

TEST_P(OutputFileEither, EachKindOfPathKeptOrAbandoned) {
    const PathCase cases[] = {
        {"new name, kept", Before::kNothing, false, OutputFailure::kNone, End::kKeep, "rows",
         false},
        {"new name, abandoned", Before::kNothing, false, OutputFailure::kNone, End::kAbandon,
         nullptr, false},
        {"a file, not to be replaced", Before::kFile, false, OutputFailure::kExists, End::kKeep,
         "old", false},
        {"a file, replaced", Before::kFile, true, OutputFailure::kNone, End::kKeep, "rows", false},
        {"a file, abandoned", Before::kFile, true, OutputFailure::kNone, End::kAbandon, "old",
         false},
        {"a folder", Before::kFolder, true, OutputFailure::kIsFolder, End::kKeep, nullptr, false},
#ifndef _WIN32
        {"a link, not to be replaced", Before::kLinkToFile, false, OutputFailure::kExists,
         End::kKeep, "precious", true},
        {"a link, replaced as a link", Before::kLinkToFile, true, OutputFailure::kNone, End::kKeep,
         "rows", false},
        {"a link, abandoned", Before::kLinkToFile, true, OutputFailure::kNone, End::kAbandon,
         "precious", true},
        {"a dangling link, not to be replaced", Before::kDanglingLink, false,
         OutputFailure::kExists, End::kKeep, nullptr, true},
        {"a dangling link, replaced", Before::kDanglingLink, true, OutputFailure::kNone, End::kKeep,
         "rows", false},
#endif
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Prepare(dir, c.before);
        OutputRules rules;
        rules.replace = c.replace;
        OutputFailure why;
        OutputFile out = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why);
        EXPECT_EQ(why.kind, c.refusal);
        EXPECT_EQ(out.IsOpen(), c.refusal == OutputFailure::kNone);
        if (out.IsOpen()) {
            EXPECT_TRUE(out.IsOwnFile());
            ASSERT_TRUE(WriteAll(out, "rows"));
            // Until the end, the path still shows what it held before.
            ExpectWriting(dir);
            if (c.before == Before::kFile) {
                EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), "old");
            }
            if (c.end == End::kKeep)
                EXPECT_TRUE(out.Keep(why));
            else
                out.Abandon();
        }
        const fs::path path = FsPath(dir.PathUtf8("out.csv"));
        if (c.before != Before::kFolder) {
            std::error_code ec;
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(path, ec)), c.linkAfter);
            if (c.after)
                EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), c.after);
            else
                EXPECT_FALSE(fs::exists(path, ec));
        }
        EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("precious.txt")), "precious");
        EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("nowhere.txt")));
        ExpectNoneLeft(dir);
    }
}

TEST_P(OutputFileEither, AnOutputDroppedWithoutAnEndIsAbandoned) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
    {
        OutputFailure why;
        OutputFile out = OutputFile::Create(dir.Path("out.csv"), OutputRules{}, nullptr, why);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(WriteAll(out, "rows"));
        OutputFile moved = std::move(out);
        ExpectWriting(dir);
    }
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), "old");
    ExpectNoneLeft(dir);
}

// Settle, then Place: what a pair of outputs that go together is made of.
// Until it is placed the path keeps what it held; Unplace takes back only a
// file that took a free name and is still there.
TEST_P(OutputFileEither, SettledThenPlacedOrDropped) {
    enum class Then { kPlace, kPlaceUnplace, kDrop, kNameTaken, kPlaceUnplaceAfterChange };
    struct Case {
        const char* name;
        bool oldFile;
        bool replace;
        Then then;
        const char* after;  // null: nothing at the path
    };
    const Case cases[] = {
        {"placed at a free name", false, false, Then::kPlace, "rows"},
        {"placed, then taken back", false, false, Then::kPlaceUnplace, nullptr},
        {"replaced: never taken back", true, true, Then::kPlaceUnplace, "rows"},
        {"dropped before its move", true, true, Then::kDrop, "old"},
        {"the name taken meanwhile", false, false, Then::kNameTaken, "theirs"},
        {"another file there by then", false, false, Then::kPlaceUnplaceAfterChange, "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.PathUtf8("out.csv");
        if (c.oldFile) fixture::WriteFileBytes(path, Bytes("old"));
        OutputRules rules;
        rules.replace = c.replace;
        OutputFailure why;
        {
            OutputFile out = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why);
            ASSERT_TRUE(out.IsOpen());
            ASSERT_TRUE(WriteAll(out, "rows"));
            ASSERT_TRUE(out.Settle(why));
            EXPECT_EQ(fs::exists(FsPath(path)), c.oldFile);
            ExpectWriting(dir);
            if (c.then == Then::kNameTaken) fixture::WriteFileBytes(path, Bytes("theirs"));
            if (c.then != Then::kDrop) {
                const bool placed = out.Place(why);
                EXPECT_EQ(placed, c.then != Then::kNameTaken);
                if (!placed) {
                    EXPECT_EQ(why.kind, OutputFailure::kExists);
                }
            }
            if (c.then == Then::kPlaceUnplaceAfterChange) {
                fixture::WriteFileBytes(dir.PathUtf8("theirs.csv"), Bytes("theirs"));
                fs::rename(FsPath(dir.PathUtf8("theirs.csv")), FsPath(path));
            }
            if (c.then == Then::kPlaceUnplace || c.then == Then::kPlaceUnplaceAfterChange)
                out.Unplace();
        }
        if (c.after) {
            EXPECT_EQ(fixture::ReadFileText(path), c.after);
        } else {
            EXPECT_FALSE(fs::exists(FsPath(path)));
        }
        ExpectNoneLeft(dir);
    }
}

#ifndef _WIN32
// Where replacing is allowed, a name that is never free is a failure to
// create the output, never the refusal to replace (whose sentence asks for
// -f). A path holding a NUL byte, which the system reads as cut there, makes
// every temporary name the file already at the path.
TEST_P(OutputFileEither, WhereReplacingIsAllowedANameTakenIsNoRefusal) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
    OutputRules rules;
    rules.replace = true;
    OutputFailure why;
    {
        OutputFile out =
            OutputFile::Create(dir.Path(std::string("out.csv\0x", 9)), rules, nullptr, why);
        if (out.IsOpen()) {
            ASSERT_TRUE(WriteAll(out, "rows"));
            EXPECT_FALSE(out.Keep(why));
        }
    }
    EXPECT_EQ(why.kind, OutputFailure::kCreate);
    EXPECT_TRUE(why.error.IsAlreadyExists());
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), "old");
    ExpectNoneLeft(dir);
}
#endif

TEST(OutputFile, NoOutputIsAnyInputWhateverItsSpelling) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), Bytes("samples"));
    fixture::WriteFileBytes(dir.PathUtf8("b.wfm"), Bytes("more samples"));
    fs::create_directory(FsPath(dir.PathUtf8("sub")));
    // b.wfm is the job's own source, a.wfm another input of the run.
    using Kind = OutputFailure::Kind;
    std::vector<std::pair<std::string, Kind>> paths = {{"a.wfm", OutputFailure::kIsInput},
                                                       {"sub/../a.wfm", OutputFailure::kIsInput},
                                                       {"b.wfm", OutputFailure::kIsSource}};
    std::error_code ec;
    fs::create_hard_link(FsPath(dir.PathUtf8("a.wfm")), FsPath(dir.PathUtf8("hard.csv")), ec);
    if (!ec) paths.push_back({"hard.csv", OutputFailure::kIsInput});
    fs::create_symlink("b.wfm", FsPath(dir.PathUtf8("soft.csv")), ec);
    if (!ec) paths.push_back({"soft.csv", OutputFailure::kIsSource});

    OutputRules rules;
    rules.inputs = {*platform::IdOfPath(dir.Path("a.wfm"))};
    platform::File source = platform::File::OpenRead(dir.Path("b.wfm"));
    ASSERT_TRUE(source.IsOpen());
    for (const auto& [p, kind] : paths) {
        SCOPED_TRACE(p);
        OutputFailure why;
        OutputFile out = OutputFile::Create(dir.Path(p), rules, &source, why);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_EQ(why.kind, kind);
    }
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("a.wfm")), "samples");
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("b.wfm")), "more samples");
    EXPECT_TRUE(Temporaries(dir).empty());
}

// Two writers of one new name without leave to replace: the first to finish
// takes the name, the other is told it exists, and the file is whole.
TEST_P(OutputFileEither, OfTwoWritersOfANewNameOneWins) {
    TempDir dir;
    OutputRules rules;
    rules.replace = false;
    OutputFailure why1, why2;
    OutputFile first = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why1);
    OutputFile second = OutputFile::Create(dir.Path("out.csv"), rules, nullptr, why2);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    ASSERT_TRUE(WriteAll(first, std::string(100000, '1')));
    ASSERT_TRUE(WriteAll(second, std::string(50000, '2')));
    ExpectWriting(dir, 2);
    EXPECT_TRUE(second.Keep(why2));
    EXPECT_FALSE(first.Keep(why1));
    EXPECT_EQ(why1.kind, OutputFailure::kExists);
    EXPECT_TRUE(why1.error.IsAlreadyExists());
    EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), std::string(50000, '2'));
    ExpectNoneLeft(dir);
}

TEST(OutputFile, WhichResultsAreKept) {
    OutputRules job, cli, dialog;
    cli.replace = false;
    cli.keepCutShort = cli.keepUnfinished = false;
    dialog.keepUnfinished = false;
    struct Case {
        ConvStatus status;
        bool finished;
        bool job, cli, dialog;
    } cases[] = {
        {kConvOk, true, true, true, true},
        {kConvOk, false, true, false, false},
        {kConvReadShort, false, true, false, true},
        {kConvWriteFailed, false, true, false, true},
        {kConvInternalError, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " finished " << c.finished);
        EXPECT_EQ(KeepsOutput(job, c.status, c.finished), c.job);
        EXPECT_EQ(KeepsOutput(cli, c.status, c.finished), c.cli);
        EXPECT_EQ(KeepsOutput(dialog, c.status, c.finished), c.dialog);
    }
}

TEST(OutputKey, OneFolderByAnyRoute) {
    TempDir dir;
    fs::create_directory(FsPath(dir.PathUtf8("d")));
    const auto key = OutputKeyOf(dir.Path("d/a.csv"));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(OutputKeyOf(dir.Path("d/./a.csv")), key);
    EXPECT_EQ(OutputKeyOf(dir.Path("d/../d/a.csv")), key);
    EXPECT_NE(OutputKeyOf(dir.Path("d/b.csv")), key);
    EXPECT_NE(OutputKeyOf(dir.Path("a.csv")), key);
    std::error_code ec;
    fs::create_directory_symlink(FsPath(dir.PathUtf8("d")), FsPath(dir.PathUtf8("here")), ec);
    if (!ec) {
        EXPECT_EQ(OutputKeyOf(dir.Path("here/a.csv")), key);
    }
#ifdef _WIN32
    EXPECT_EQ(OutputKeyOf(dir.Path("D\\A.CSV")), key);
#endif
    EXPECT_FALSE(OutputKeyOf(dir.Path("missing/a.csv")).has_value());
}

// The rules as the two front ends set them, through a real job: the command
// line keeps nothing unfinished, the dialog keeps the rows of a short read.
TEST(OutputFile, FrontEndRulesThroughTheJob) {
    auto w = fixture::Wfm::Typical({fixture::Ramp(1000)});
    auto cut = w.Bytes();
    cut.resize(cut.size() - 25);  // blocks 1 to 97 whole, then status 6
    OutputRules cli, dialog;
    cli.replace = true;
    cli.keepCutShort = cli.keepUnfinished = false;
    dialog.keepUnfinished = false;
    for (const bool fromCli : {true, false}) {
        SCOPED_TRACE(fromCli ? "command line" : "dialog");
        TempDir dir;
        fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
        fixture::WriteFileBytes(dir.PathUtf8("cut.wfm"), cut);
        ASSERT_EQ(fixture::RunJob(dir.Path("a.wfm"), dir.Path("whole.csv")).status, kConvOk);
        const std::string whole = fixture::ReadFileText(dir.PathUtf8("whole.csv"));
        fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
        auto r =
            fixture::RunJob(dir.Path("cut.wfm"), dir.Path("out.csv"), fromCli ? &cli : &dialog);
        EXPECT_EQ(r.status, kConvReadShort);
        EXPECT_EQ(r.progress, 97);
        const std::string after = fixture::ReadFileText(dir.PathUtf8("out.csv"));
        if (fromCli) {
            EXPECT_EQ(after, "old");
        } else {
            EXPECT_GT(after.size(), 1000u);
            EXPECT_EQ(after, whole.substr(0, after.size()));
        }
        EXPECT_TRUE(Temporaries(dir).empty());
    }
}

// A job stopped at a block boundary under the front ends' rules keeps
// nothing: no CSV file and no temporary file.
TEST(OutputFile, AStoppedJobKeepsNothingUnderTheFrontEndsRules) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(2000000), fixture::Ramp(2000000, 3)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    fixture::JobEvents queue;
    auto job = std::make_unique<CFileConv>(dir.Path("a.wfm"), queue, dir.Path("a.csv"));
    OutputRules rules;
    rules.keepUnfinished = false;
    job->SetOutputRules(rules);
    ASSERT_TRUE(job->Start());
    ASSERT_TRUE(queue.Take(std::chrono::seconds(30)).has_value());
    job.reset();  // stops it at the next block boundary
    int progress = 1;
    while (auto m = queue.Take(std::chrono::milliseconds(200)))
        progress += m->kind == fixture::JobEvent::kProgress;
    EXPECT_LT(progress, 100);
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("a.csv")));
    EXPECT_TRUE(Temporaries(dir).empty());
}

#ifndef _WIN32
// What a stop that ends the process at once removes: the named temporary
// files of open outputs, and neither a kept output nor anything else there.
// A file without a name is not listed: there is nothing of it to remove, and
// its output can still be kept. (On Windows an open file goes only once the
// ending process closes it.)
TEST_P(OutputFileEither, OpenOutputsAreListedForAnAbruptEnd) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("kept.csv"), Bytes("old"));
    OutputFailure why;
    OutputFile open = OutputFile::Create(dir.Path("open.csv"), OutputRules{}, nullptr, why);
    OutputFile kept = OutputFile::Create(dir.Path("kept.csv"), OutputRules{}, nullptr, why);
    OutputFile moved = OutputFile::Create(dir.Path("moved.csv"), OutputRules{}, nullptr, why);
    ASSERT_TRUE(open.IsOpen() && kept.IsOpen() && moved.IsOpen());
    ASSERT_TRUE(WriteAll(kept, "new"));
    ExpectWriting(dir, 3);
    ASSERT_TRUE(kept.Keep(why));
    // A move keeps the listing with the output it belongs to.
    OutputFile holder = std::move(moved);

    platform::RemoveListedTemporaries();
    EXPECT_TRUE(Temporaries(dir).empty());
    EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8("kept.csv")), Bytes("new"));
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("open.csv")));
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("moved.csv")));
    ASSERT_TRUE(WriteAll(open, "rows"));
    EXPECT_EQ(open.Keep(why), !Named());
    EXPECT_EQ(fixture::FileExists(dir.PathUtf8("open.csv")), !Named());
}

// Where the folder's file system cannot make a file without a name, the
// output goes into a named temporary file instead; any other refusal is the
// output's failure.
TEST(OutputFile, UnnamedFilesRefusedFallBackToNamedOnes) {
    struct Case {
        int error;
        bool named;  // false: the refusal is the failure
    } cases[] = {{EOPNOTSUPP, true}, {EISDIR, true},  {EINVAL, true},
                 {ENOENT, true},     {EACCES, false}, {EROFS, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        TempDir dir;
        OutputFailure why;
        OutputFile out;
        platform::g_tmpfileRefusal = c.error;
        out = OutputFile::Create(dir.Path("out.csv"), OutputRules{}, nullptr, why);
        platform::g_tmpfileRefusal = 0;
        EXPECT_EQ(out.IsOpen(), c.named);
        if (c.named) {
            EXPECT_EQ(Temporaries(dir).size(), 1u);
            EXPECT_EQ(fixture::UnnamedFilesOpenIn(dir), 0);
            ASSERT_TRUE(WriteAll(out, "rows"));
            EXPECT_TRUE(out.Keep(why));
            EXPECT_EQ(fixture::ReadFileText(dir.PathUtf8("out.csv")), "rows");
        } else {
            EXPECT_EQ(why.kind, OutputFailure::kCreate);
            EXPECT_EQ(why.error.Code(), static_cast<unsigned long>(c.error));
            EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("out.csv")));
        }
        EXPECT_TRUE(Temporaries(dir).empty());
    }
}

TEST_P(OutputFileEither, ReplacementKeepsThePermissions) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("out.csv"), Bytes("old"));
    ASSERT_EQ(::chmod(dir.PathUtf8("out.csv").c_str(), 0640), 0);
    OutputFailure why;
    OutputFile out = OutputFile::Create(dir.Path("out.csv"), OutputRules{}, nullptr, why);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.Keep(why));
    struct stat st {};
    ASSERT_EQ(::stat(dir.PathUtf8("out.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Devices and FIFOs are written where they are; neither keeping nor
// abandoning renames, cuts or removes them.
TEST(OutputFile, StreamsAreWrittenInPlaceAndNeverRemoved) {
    TempDir dir;
    const std::string fifo = dir.PathUtf8("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string null = dir.PathUtf8("null.csv");
    const bool haveNode = ::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const End end : {End::kKeep, End::kAbandon}) {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        OutputFailure why;
        OutputFile out = OutputFile::Create(fifo, OutputRules{}, nullptr, why);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_FALSE(out.IsOwnFile());
        ASSERT_TRUE(WriteAll(out, "rows"));
        char got[8] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 4);
        EXPECT_EQ(std::string(got, 4), "rows");
        if (end == End::kKeep)
            EXPECT_TRUE(out.Keep(why));
        else
            out.Abandon();
        ::close(reader);
        struct stat st {};
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));

        if (!haveNode) continue;
        out = OutputFile::Create(null, OutputRules{}, nullptr, why);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(WriteAll(out, "rows"));
        if (end == End::kKeep)
            EXPECT_TRUE(out.Keep(why));
        else
            out.Abandon();
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_TRUE(Temporaries(dir).empty());

    // A FIFO without a reader is refused at once, unless it is waited for.
    OutputFailure why;
    EXPECT_FALSE(OutputFile::Create(fifo, OutputRules{}, nullptr, why).IsOpen());
    EXPECT_EQ(why.kind, OutputFailure::kCreate);
}

// A FIFO without a reader is waited for while the caller agrees: until its
// reader comes, or until the caller gives up (a stop).
TEST(OutputFile, FifoWithoutReaderIsWaitedFor) {
    TempDir dir;
    const std::string fifo = dir.PathUtf8("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // (asks before the reader comes or the wait is given up, opened)
    for (const auto& [asksBefore, opens] : {std::pair{3, true}, std::pair{3, false}}) {
        // Copies: a lambda may not capture a structured binding (C++20 as clang 14 has it).
        const int asks = asksBefore;
        const bool opened = opens;
        int reader = -1;
        int firsts = 0;
        int calls = 0;
        const platform::ReaderWait wait = [&](bool first) {
            firsts += first;
            if (++calls < asks) return true;
            if (!opened) return false;
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            return true;
        };
        OutputFailure why;
        OutputFile out = OutputFile::Create(fifo, OutputRules{}, nullptr, why, wait);
        EXPECT_EQ(calls, asks);
        EXPECT_EQ(firsts, 1);
        EXPECT_EQ(out.IsOpen(), opened);
        if (opened) {
            ASSERT_GE(reader, 0);
            ASSERT_TRUE(WriteAll(out, "rows"));
            char got[8] = {};
            EXPECT_EQ(::read(reader, got, sizeof got), 4);
            ::close(reader);
        } else {
            EXPECT_EQ(why.kind, OutputFailure::kCreate);
            EXPECT_EQ(why.error.Code(), static_cast<unsigned long>(ENXIO));
        }
    }
    // A socket never gets a reader: refused at once, without asking.
    const std::string socketPath = dir.PathUtf8("socket.csv");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int calls = 0;
    OutputFailure why;
    EXPECT_FALSE(OutputFile::Create(socketPath, OutputRules{}, nullptr, why, [&](bool) {
                     return ++calls < 100;
                 }).IsOpen());
    EXPECT_EQ(calls, 0);
    ::close(sock);
    EXPECT_TRUE(Temporaries(dir).empty());
}
#endif

}  // namespace
