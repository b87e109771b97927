// Faults around the two files: a disk that fills, a waveform file that cannot
// be opened, a CSV path that names the waveform file or cannot be created, and
// records that claim far more than the file holds. Each ends in the right
// status; the waveform file is never changed, and success is never reported
// for a CSV file that is not whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conv/job/file_conv.h"
#include "tests/support/job_events.h"
#include "tests/support/job_runner.h"
#include "tests/support/wfm_fixture.h"

#ifdef _WIN32
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using fixture::CountLines;
using fixture::FsPath;
using fixture::RunJob;
using fixture::TempDir;

// ---------------------------------------------------------------------------
// The waveform file is never changed, whatever the CSV path names.

TEST(FaultPaths, CsvPathNamingTheSourceIsRefused) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(500), fixture::Ramp(300)});
    const auto bytes = w.Bytes();
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), bytes);
    const auto src = FsPath(dir.PathUtf8("a.wfm"));
    std::filesystem::create_directory(FsPath(dir.PathUtf8("sub")));

    std::vector<std::pair<std::string, std::string>> csvPaths = {
        {"the same path", "a.wfm"},
        {"another spelling", "sub/../a.wfm"},
    };
    std::error_code ec;
    std::filesystem::create_hard_link(src, FsPath(dir.PathUtf8("hard.csv")), ec);
    if (!ec)
        csvPaths.push_back({"a hard link", "hard.csv"});
    else
        std::cout << "[ note ] no hard link here: " << ec.message() << "\n";
    std::filesystem::create_symlink(src, FsPath(dir.PathUtf8("soft.csv")), ec);
    if (!ec)
        csvPaths.push_back({"a symbolic link", "soft.csv"});
    else
        std::cout << "[ note ] no symbolic link here: " << ec.message() << "\n";
    std::filesystem::create_directory_symlink(FsPath(dir.PathUtf8(".")),
                                              FsPath(dir.PathUtf8("alias")), ec);
    if (!ec) csvPaths.push_back({"through a linked folder", "alias/a.wfm"});

    for (const auto& [name, csv] : csvPaths) {
        SCOPED_TRACE(name);
        auto r = RunJob(dir.Path("a.wfm"), dir.Path(csv));
        EXPECT_EQ(r.status, kConvCsvCreate);
        EXPECT_EQ(r.progress, 0);
        EXPECT_EQ(r.doneCount, 1);
        EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8("a.wfm")), bytes);
        EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8(csv)), bytes);
    }
}

TEST(FaultPaths, CsvPathThatCannotBeCreated) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    for (const char* csv : {"missing/out.csv", "missing/deeper/out.csv", "a.wfm/out.csv", ""}) {
        SCOPED_TRACE(csv);
        auto r = RunJob(dir.Path("a.wfm"), *csv ? dir.Path(csv) : CString());
        EXPECT_EQ(r.status, kConvCsvCreate);
        EXPECT_EQ(r.progress, 0);
        EXPECT_EQ(r.doneCount, 1);
    }
    EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8("a.wfm")), w.Bytes());
}

TEST(FaultSource, SourceThatCannotBeOpened) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    // Through a file as if it were a folder, and a folder where the file should be.
    std::filesystem::create_directory(FsPath(dir.PathUtf8("folder.wfm")));
    for (const char* src : {"missing.wfm", "a.wfm/x.wfm", "none/x.wfm"}) {
        SCOPED_TRACE(src);
        auto r = RunJob(dir.Path(src), dir.Path("out.csv"));
        EXPECT_EQ(r.status, kConvOpenFailed);
        EXPECT_EQ(r.doneCount, 1);
        EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("out.csv")));
    }
    // A folder is no waveform file either.
    auto r = RunJob(dir.Path("folder.wfm"), dir.Path("out.csv"));
    EXPECT_EQ(r.status, kConvOpenFailed);
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("out.csv")));
}

#ifdef _WIN32
// Another program holds the waveform file open with no sharing.
TEST(FaultSource, SourceLockedByAnotherProgram) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    HANDLE lock = CreateFileW(dir.Path("a.wfm").GetString(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    auto r = RunJob(dir.Path("a.wfm"), dir.Path("out.csv"));
    CloseHandle(lock);
    EXPECT_EQ(r.status, kConvOpenFailed);
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("out.csv")));
}
#else

// Runs the job in a child process under an unprivileged user when this one is
// root (root reads and writes past permissions). The result packs the status
// and whether the CSV file exists: status + 100 * exists.
int RunJobWithoutPrivileges(const std::string& src, const std::string& csv) {
    auto pack = [&](const fixture::JobRun& r) {
        return static_cast<int>(r.status) + (fixture::FileExists(csv) ? 100 : 0);
    };
    if (::geteuid() != 0) return pack(RunJob(CString(src), CString(csv)));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
        ::_exit(pack(RunJob(CString(src), CString(csv))));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The same job with a readable source and a writable folder must succeed, or
// a failure below could come from an unreachable temporary folder.
bool UnprivilegedCanConvertIn(const TempDir& dir) {
    ::chmod(dir.PathUtf8("").c_str(), 0777);
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("control.wfm"), w.Bytes());
    return RunJobWithoutPrivileges(dir.PathUtf8("control.wfm"), dir.PathUtf8("control.csv")) ==
           static_cast<int>(kConvOk) + 100;
}

TEST(FaultSource, SourceWithoutReadPermission) {
    TempDir dir;
    if (!UnprivilegedCanConvertIn(dir))
        GTEST_SKIP() << "the temporary folder is out of an unprivileged user's reach";
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    ::chmod(dir.PathUtf8("a.wfm").c_str(), 0000);
    EXPECT_EQ(RunJobWithoutPrivileges(dir.PathUtf8("a.wfm"), dir.PathUtf8("out.csv")),
              static_cast<int>(kConvOpenFailed));
    ::chmod(dir.PathUtf8("a.wfm").c_str(), 0644);
    EXPECT_EQ(fixture::ReadFileBytes(dir.PathUtf8("a.wfm")), w.Bytes());
}

TEST(FaultPaths, CsvInAReadOnlyFolder) {
    TempDir dir;
    if (!UnprivilegedCanConvertIn(dir))
        GTEST_SKIP() << "the temporary folder is out of an unprivileged user's reach";
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    std::filesystem::create_directory(FsPath(dir.PathUtf8("ro")));
    ::chmod(dir.PathUtf8("ro").c_str(), 0555);
    EXPECT_EQ(RunJobWithoutPrivileges(dir.PathUtf8("a.wfm"), dir.PathUtf8("ro/out.csv")),
              static_cast<int>(kConvCsvCreate));
    ::chmod(dir.PathUtf8("ro").c_str(), 0755);
}

// A small file system mounted for one test (root with mount rights only).
class ScopedTmpfs {
  public:
    ScopedTmpfs(const std::string& at, const char* options) : m_at(at) {
        std::filesystem::create_directory(FsPath(at));
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~ScopedTmpfs() {
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool Mounted() const { return m_mounted; }

  private:
    std::string m_at;
    bool m_mounted = false;
};

TEST(FaultPaths, CsvOnAReadOnlyFileSystem) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    ScopedTmpfs ro(dir.PathUtf8("ro"), "size=64k");
    if (!ro.Mounted()) GTEST_SKIP() << "cannot mount a file system here (needs root)";
    ASSERT_EQ(
        ::mount(nullptr, dir.PathUtf8("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"),
        0);
    auto r = RunJob(dir.Path("a.wfm"), dir.Path("ro/out.csv"));
    EXPECT_EQ(r.status, kConvCsvCreate);
    EXPECT_FALSE(fixture::FileExists(dir.PathUtf8("ro/out.csv")));
}

// A FIFO blocks an ordinary open until its other end is opened. As the
// source it is no waveform file, refused at once. As the output it is waited
// for, as any writer waits for its reader, but so that a stop still ends the
// job: nothing opens the other end in that case unless the job is stuck,
// and then only to free it.
TEST(FaultPaths, FifosHoldNoJobPastAStop) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(200)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    const std::string fifo = dir.PathUtf8("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    enum class Then { kNothing, kStop, kRead };
    struct Case {
        const char* name;
        std::string src, csv;
        Then then;        // once the job waits
        unsigned status;  // of the end; none after a stop
    } cases[] = {
        {"the source is a FIFO", fifo, dir.PathUtf8("out.csv"), Then::kNothing, kConvOpenFailed},
        {"the CSV path is a FIFO, then stopped", dir.PathUtf8("a.wfm"), fifo, Then::kStop, 0},
        {"the CSV path is a FIFO, then read", dir.PathUtf8("a.wfm"), fifo, Then::kRead, kConvOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::JobEvents queue;
        auto job = std::make_unique<CFileConv>(CString(c.src), queue, CString(c.csv));
        ASSERT_TRUE(job->Start());
        unsigned status = 0xFFFF;
        int reader = -1;
        for (auto m = queue.Take(std::chrono::seconds(5)); m;
             m = queue.Take(std::chrono::seconds(5))) {
            if (m->kind == fixture::JobEvent::kWaiting) {
                ASSERT_NE(c.then, Then::kNothing);
                if (c.then == Then::kStop) break;
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            } else if (m->kind == fixture::JobEvent::kEnded) {
                status = static_cast<unsigned>(m->result.status);
                break;
            }
        }
        if (c.then == Then::kStop) {
            job.reset();  // returns once the job has ended
            continue;
        }
        if (status == 0xFFFF) {
            ADD_FAILURE() << "the job waits for the FIFO's other end";
            const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            job.reset();
            if (other >= 0) ::close(other);
        }
        EXPECT_EQ(status, c.status);
        if (reader >= 0) ::close(reader);
    }
}

// ---------------------------------------------------------------------------
// A disk that fills: never success. The CSV file then holds the metadata block
// and the blocks before the failing one, whole.

TEST(FaultDisk, FullDeviceFromTheFirstWrite) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(5000)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    auto r = RunJob(dir.Path("a.wfm"), CString("/dev/full"));
    EXPECT_EQ(r.status, kConvWriteFailed);
    EXPECT_EQ(r.progress, 0);
    EXPECT_EQ(r.doneCount, 1);
}

TEST(FaultDisk, FileSystemFillsDuringTheRows) {
    TempDir dir;
    // 20000 rows of about 15 bytes: some 300 kB of CSV for a 64 kB file system.
    auto w = fixture::Wfm::Typical({fixture::Ramp(20000)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    auto ref = RunJob(dir.Path("a.wfm"), dir.Path("ref.csv"));
    ASSERT_EQ(ref.status, kConvOk);
    const std::string reference = fixture::ReadFileText(dir.PathUtf8("ref.csv"));
    ASSERT_GT(reference.size(), 128u * 1024u);

    ScopedTmpfs small(dir.PathUtf8("small"), "size=64k");
    if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    auto r = RunJob(dir.Path("a.wfm"), dir.Path("small/out.csv"));
    EXPECT_EQ(r.status, kConvWriteFailed);
    EXPECT_EQ(r.doneCount, 1);
    EXPECT_GT(r.progress, 0);
    EXPECT_LT(r.progress, 100);
    // What stays is the metadata and exactly the blocks reported done: the
    // piece of the failing block is cut away, so no row is broken.
    const std::string csv = fixture::ReadFileText(dir.PathUtf8("small/out.csv"));
    EXPECT_EQ(csv, reference.substr(0, csv.size()));
    EXPECT_EQ(CountLines(csv), 21u + 200u * static_cast<std::size_t>(r.progress));
    EXPECT_TRUE(csv.ends_with("\r\n"));
}

TEST(FaultDisk, FileSystemAlreadyFull) {
    TempDir dir;
    auto w = fixture::Wfm::Typical({fixture::Ramp(1000), fixture::Ramp(1000)});
    fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    ScopedTmpfs small(dir.PathUtf8("full"), "size=64k");
    if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    {
        std::ofstream filler(FsPath(dir.PathUtf8("full/filler")), std::ios::binary);
        const std::string chunk(4096, 'x');
        for (int i = 0; i < 64 && filler.write(chunk.data(), 4096); ++i) {
        }
    }
    auto r = RunJob(dir.Path("a.wfm"), dir.Path("full/out.csv"));
    EXPECT_EQ(r.status, kConvWriteFailed);
    EXPECT_EQ(r.progress, 0);
    EXPECT_EQ(r.doneCount, 1);
}
#endif

// ---------------------------------------------------------------------------
// Records that claim far more than the file holds fail at once, without
// allocating what they claim.

// The process's peak memory while `fn` runs, beyond what it used before, in
// bytes; -1 where it cannot be measured.
template <typename Fn>
std::int64_t PeakGrowth(Fn fn) {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS before{}, after{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before)) return -1;
    fn();
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after)) return -1;
    // The peaks cannot be reset: a peak after, less the use before, bounds
    // the growth from above. Each case runs in a fresh process (RunCaseAlone),
    // where no earlier test has raised them. Both the committed bytes and the
    // resident ones are looked at (Wine keeps a true peak of the latter only).
    const auto rise = [](SIZE_T peak, SIZE_T use) {
        return static_cast<std::int64_t>(peak) - static_cast<std::int64_t>(use);
    };
    return std::max(rise(after.PeakPagefileUsage, before.PagefileUsage),
                    rise(after.PeakWorkingSetSize, before.WorkingSetSize));
#else
    auto statusKb = [](const char* key) -> std::int64_t {
        std::ifstream f("/proc/self/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
        return -1;
    };
    {
        // Resets the peak (VmHWM) to the present size.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const std::int64_t before = statusKb("VmHWM:");
    const std::int64_t rss = statusKb("VmRSS:");
    fn();
    const std::int64_t after = statusKb("VmHWM:");
    if (before < 0 || after < 0 || before > rss + 1024) return -1;  // no reset here
    return (after - before) * 1024;
#endif
}

// The bytes of a plausible file whose records then claim other lengths and
// offsets (set on the records after the samples are in place).
std::vector<std::uint8_t> Claiming(const fixture::Wfm& w, std::uint32_t length,
                                   std::uint32_t offset, bool keepOffset) {
    std::vector<std::uint8_t> bytes = w.Bytes();
    for (std::size_t i = 0; i < w.channels.size(); ++i) {
        WfmChannel c = w.channels[i].record;
        c.dataLength = length;
        if (!keepOffset) c.dataOffset = offset;
        const auto record = fixture::EncodeChannel(c);
        std::copy(record.begin(), record.end(),
                  bytes.begin() + kWfmHeaderSize + kWfmChannelSize * i);
    }
    return bytes;
}

#ifdef _WIN32
// A Windows process's peak cannot be reset, so an earlier test's peak would
// hide this one's: on Windows each case runs alone in a fresh process of this
// same program, told which by KORVANE_MEMORY_CASE. Its exit status.
DWORD RunCaseAlone(std::size_t index) {
    wchar_t exe[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return 0xFFFFFFFF;
    std::wstring command =
        L"\"" + std::wstring(exe) +
        L"\" --gtest_brief=1 --gtest_filter=FaultMemory.HugeClaimsFailFastAndSmall";
    ::SetEnvironmentVariableW(L"KORVANE_MEMORY_CASE", std::to_wstring(index).c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    ::SetEnvironmentVariableW(L"KORVANE_MEMORY_CASE", nullptr);
    if (!started) return 0xFFFFFFFF;
    DWORD status = 0xFFFFFFFF;
    if (::WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(pi.hProcess, &status))
        status = 0xFFFFFFFF;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return status;
}
#endif

TEST(FaultMemory, HugeClaimsFailFastAndSmall) {
    TempDir dir;
    auto hugeCount = fixture::Wfm::Typical({fixture::Ramp(3000)});
    hugeCount.header.channelCount = 0x7FFFFFFF;
    const auto many =
        fixture::Wfm::Typical(std::vector<std::vector<std::uint8_t>>(28, fixture::Ramp(20)));
    const auto one = fixture::Wfm::Typical({fixture::Ramp(3000)});

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        unsigned status;
    } cases[] = {
        {"channelCount 2^31-1", hugeCount.Bytes(), kConvBadHeader},
        {"28 channels of 0xFFFFFFFF bytes", Claiming(many, 0xFFFFFFFFu, 0, true), kConvReadShort},
        {"the same from offset 0", Claiming(many, 0xFFFFFFFFu, 0, false), kConvReadShort},
        {"0xFFFFFFFF bytes at 0xFFFFFFFF", Claiming(one, 0xFFFFFFFFu, 0xFFFFFFFFu, false),
         kConvReadShort},
        {"0x7FFFFFFF bytes at 0x80000000", Claiming(one, 0x7FFFFFFFu, 0x80000000u, false),
         kConvReadShort},
    };
    // Set in a child process that measures one case (see RunCaseAlone).
    const char* alone = std::getenv("KORVANE_MEMORY_CASE");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (alone != nullptr && std::to_string(i) != alone) continue;
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (alone == nullptr) {
            EXPECT_EQ(RunCaseAlone(i), 0) << "the case failed in its own process (output above)";
            continue;
        }
#endif
        ASSERT_LT(c.bytes.size(), 8192u);
        fixture::WriteFileBytes(dir.PathUtf8("a.wfm"), c.bytes);
        fixture::JobRun r;
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t growth =
            PeakGrowth([&] { r = RunJob(dir.Path("a.wfm"), dir.Path("a.csv")); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.doneCount, 1);
        EXPECT_LT(elapsed, std::chrono::seconds(5));
        if (growth < 0) {
            std::cout << "[ note ] peak memory cannot be measured here\n";
        } else {
            EXPECT_LT(growth, 64 << 20) << "peak grew by " << (growth >> 20) << " MB";
        }
    }
}

}  // namespace
