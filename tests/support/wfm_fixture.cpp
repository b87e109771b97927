/*
 * Builds waveform files in memory and gives tests a folder to put them in. Typical() fills the
 * records and calls Layout(), which derives lengths and offsets from the samples; Bytes() then
 * encodes the records and copies the samples to those offsets. A test that changes the number or
 * length of samples has to call Layout() again before Bytes(), while one that wants a damaged file
 * can alter the records after it. Paths travel as UTF-8 and become the library's path type at each
 * file system call through FsPath().
 */
#include "tests/support/wfm_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/path_text.h"

namespace fixture {
namespace {

// Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutI32(std::uint8_t* p, std::int32_t v) {
    PutU32(p, static_cast<std::uint32_t>(v));
}
void PutF64(std::uint8_t* p, double d) {
    std::uint64_t bits;
    // Copies the bit pattern; a cast to an integer would convert the value and lose the fraction.
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
template <std::size_t N>
void PutSlot(std::uint8_t* p, const char (&slot)[N]) {
    // N comes from the array's type, so the whole slot is copied, with whatever follows the text's
    // terminator.
    std::memcpy(p, slot, N);
}
template <std::size_t N>
void SetText(char (&slot)[N], const char* text) {
    std::memset(slot, 0, N);
    // A text of N or more characters fills the slot and leaves no terminating zero.
    std::strncpy(slot, text, N);
}

}  // namespace

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::size_t CountLines(const std::string& text) {
    std::size_t n = 0;
    // Stepping by 2 passes the pair just found. Text behind the last CR LF is not counted:
    // "a\r\nb" gives 1.
    for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++n;
    return n;
}

std::vector<std::uint8_t> EncodeHeader(const WfmHeader& h) {
    // The vector starts zeroed, so a byte that no field below covers is written as 0. Placing each
    // field by its offset keeps the struct's padding out of the file.
    std::vector<std::uint8_t> b(kWfmHeaderSize);
    std::memcpy(b.data(), h.magic, 4);
    PutSlot(&b[4], h.deviceName);
    PutSlot(&b[68], h.firmwareVersion);
    PutSlot(&b[196], h.dataFormat);
    PutF64(&b[240], h.horizontalDivision);
    PutF64(&b[248], h.horizontalOffset);
    PutF64(&b[256], h.dataStartTime);
    PutI32(&b[264], h.acquisitionMode);
    std::memcpy(&b[268], h.reserved1, 4);
    PutF64(&b[272], h.samplingFrequency);
    PutI32(&b[280], h.triggerMode);
    PutI32(&b[284], h.triggerSource);
    PutSlot(&b[288], h.triggerType);
    PutI32(&b[352], h.channelCount);
    std::memcpy(&b[356], h.reserved2, sizeof h.reserved2);
    return b;
}

std::vector<std::uint8_t> EncodeChannel(const WfmChannel& c) {
    std::vector<std::uint8_t> b(kWfmChannelSize);
    PutI32(&b[0], c.channelIndex);
    PutI32(&b[4], c.coupleMode);
    PutI32(&b[8], c.bandwidthLimit);
    PutI32(&b[12], c.probeType);
    PutI32(&b[16], c.reversed);
    std::memcpy(&b[20], c.reserved1, 4);
    PutF64(&b[24], c.probeAttenuation);
    PutF64(&b[32], c.verticalDivision);
    PutF64(&b[40], c.verticalOffset);
    PutU32(&b[48], c.dataLength);
    PutU32(&b[52], c.dataOffset);
    std::memcpy(&b[56], c.reserved2, sizeof c.reserved2);
    return b;
}

Wfm Wfm::Typical(const std::vector<std::vector<std::uint8_t>>& samples) {
    Wfm w;
    WfmHeader& h = w.header;
    std::memcpy(h.magic, "WFM", 4);
    SetText(h.deviceName, "TS1104X");
    SetText(h.firmwareVersion, "1.2.3");
    SetText(h.dataFormat, "BYTE");
    h.horizontalDivision = 0.001;
    h.horizontalOffset = 0;
    h.dataStartTime = -0.007;
    h.acquisitionMode = 0;
    h.samplingFrequency = 1e9;
    h.triggerMode = 0;
    h.triggerSource = 0;
    SetText(h.triggerType, "Edge");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Channel c;
        c.record.channelIndex = static_cast<std::int32_t>(i);
        c.record.probeAttenuation = 10;
        c.record.verticalDivision = 1.0;
        c.record.verticalOffset = 0.0;
        c.samples = samples[i];
        w.channels.push_back(c);
    }
    w.Layout();
    return w;
}

Wfm& Wfm::Layout() {
    header.channelCount = static_cast<std::int32_t>(channels.size());
    // The first samples start right behind the last record. With channels of 37 and 3 samples, the
    // second one's offset is the first one's plus 37; an empty channel shares its offset with the
    // channel after it.
    std::uint32_t at =
        static_cast<std::uint32_t>(kWfmHeaderSize + kWfmChannelSize * channels.size());
    for (Channel& c : channels) {
        c.record.dataLength = static_cast<std::uint32_t>(c.samples.size());
        c.record.dataOffset = at;
        at += c.record.dataLength;
    }
    return *this;
}

std::vector<std::uint8_t> Wfm::Bytes() const {
    std::vector<std::uint8_t> out = EncodeHeader(header);
    for (const Channel& c : channels) {
        std::vector<std::uint8_t> rec = EncodeChannel(c.record);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    for (const Channel& c : channels) {
        // An empty last channel has an offset equal to the size of `out`, where indexing would be
        // out of range.
        if (c.samples.empty()) continue;
        std::size_t end = static_cast<std::size_t>(c.record.dataOffset) + c.samples.size();
        // Follows the record's offset even when a test has moved it: the vector only grows, a gap
        // is filled with zeros, and where channels overlap the later one wins.
        if (out.size() < end) out.resize(end);
        std::memcpy(&out[c.record.dataOffset], c.samples.data(), c.samples.size());
    }
    return out;
}

std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t start) {
    std::vector<std::uint8_t> v(n);
    // The sum wraps at 256: a start of 250 gives 250 to 255, then 0.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(start + i);
    return v;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
        // The random part keeps processes apart, the counter keeps objects of one process apart,
        // also when they are made on several threads.
        auto dir = base / ("korvane-test-" + std::to_string(std::random_device{}()) + "-" +
                           std::to_string(counter++));
        // Returns false when the folder already exists, so another test's folder is not shared;
        // the loop then tries a new name. Other errors throw at once.
        if (std::filesystem::create_directory(dir)) {
            auto u8 = dir.u8string();
            m_dir.assign(u8.begin(), u8.end());
            return;
        }
        if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal, such as of a file still open on
    // Windows, from throwing out of the destructor.
    std::filesystem::remove_all(FsPath(m_dir), ec);
}

std::string TempDir::PathUtf8(const std::string& name) const {
    auto u8 = (FsPath(m_dir) / FsPath(name)).u8string();
    return std::string(u8.begin(), u8.end());
}

TestPath::TestPath(std::string utf8)
    : m_utf8(std::move(utf8)), m_system(platform::ToPath(m_utf8)) {}

TestPath TempDir::Path(const std::string& name) const {
    return TestPath(PathUtf8(name));
}

CString ToPath(const std::string& utf8) {
    return platform::ToPath(utf8);
}

void WriteFileBytes(const std::string& pathUtf8, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(FsPath(pathUtf8), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, as writing to such a stream leaves it failed.
    if (!f) throw std::runtime_error("cannot write " + pathUtf8);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& pathUtf8) {
    std::ifstream f(FsPath(pathUtf8), std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string ReadFileText(const std::string& pathUtf8) {
    std::ifstream f(FsPath(pathUtf8), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool FileExists(const std::string& pathUtf8) {
    std::error_code ec;
    return std::filesystem::exists(FsPath(pathUtf8), ec);
}

int UnnamedFilesOpenIn(const TempDir& dir) {
    int count = 0;
#ifndef _WIN32
    namespace fs = std::filesystem;
    // The links in /proc show resolved paths, so symbolic links in the temporary folder's own path
    // must be resolved before comparing. The added slash keeps a sibling whose name merely starts
    // alike from matching.
    const std::string prefix = fs::canonical(FsPath(dir.PathUtf8(""))).string() + "/";
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        struct stat st {};
        // Counts regular files directly in the folder with a link count of 0. stat() follows the
        // descriptor's link to the open file itself, so it works without a name in the folder; a
        // file deleted while open counts as well.
        if (!ec && target.rfind(prefix, 0) == 0 &&
            target.find('/', prefix.size()) == std::string::npos &&
            ::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
            ++count;
    }
#else
    (void)dir;
#endif
    return count;
}

}  // namespace fixture
