/*
 * Gives the fuzz targets their files, their byte decoding and their way to fail. The folder is
 * made once, on the first call of ScratchDir, and every later call returns the same path, so
 * inputs reuse file names instead of piling up. Failures here and in the targets end in Finding,
 * which aborts; static destructors do not run then, so the folder stays behind after a finding.
 */
#include "tests/fuzz/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fuzz {
namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer with its own
        // terminating NUL.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) Finding("cannot create the scratch folder");
        dir = buf.data();
    }
    ~Scratch() {
        // With an error_code a failed removal is ignored; the other overload would throw out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

const std::string& ScratchDir() {
    static Scratch scratch;
    return scratch.dir;
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Finding("cannot write the input file");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        // A short write just goes round the loop again with the rest; 0 counts as failure, or the
        // loop might never end.
        if (n <= 0) {
            ::close(fd);
            Finding("cannot write the input file");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string ReadWhole(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::size_t CountNamesWith(const std::string& part) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(ScratchDir()))
        n += e.path().filename().string().find(part) != std::string::npos;
    return n;
}

void Finding(const char* what) {
    std::fprintf(stderr, "\n*** korvane fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::uint32_t U32At(const std::uint8_t* p, std::size_t at) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit. Bytes 01 02 00 00 give 513.
    return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
           static_cast<std::uint32_t>(p[at + 2]) << 16 |
           static_cast<std::uint32_t>(p[at + 3]) << 24;
}

}  // namespace fuzz
