// Fuzz target: the whole conversion of an arbitrary file by the real job, on
// its own thread, telling an observer that queues, into a real CSV file.
// Checked beyond survival: the status and the number of progress events
// agree with a plain model of the job, the end comes exactly once and
// last, and the CSV file holds what the status promises: nothing before the
// CSV is created, the metadata block and whole blocks of rows after a short
// read, and after success one row per sample index of the longest channel,
// numbered from 0 without a gap, each with one cell per channel.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conv/formats/registry.h"
#include "conv/job/file_conv.h"
#include "conv/wfm/wfm_format.h"
#include "platform/output_place.h"
#include "tests/fuzz/scratch_dir.h"
#include "tests/support/job_events.h"

namespace {

constexpr std::uint32_t kBlocks = 100;

// The job, with a way to wait for its thread to end (files closed, nothing
// more to post) before the next input reuses the two paths.
class Job : public CFileConv {
  public:
    using CFileConv::CFileConv;
    void Join() {
        for (int i = 0; i < 60 * 100 && !m_hThread.Wait(10); ++i) {
        }
        if (!m_hThread.Wait(0)) fuzz::Finding("the job's thread did not end");
    }
};

struct Channel {
    std::uint32_t length;
    std::uint32_t offset;
};

struct Expected {
    unsigned status;
    std::uint32_t progress;
    std::uint64_t rows;                  // data rows in the CSV file
    std::vector<std::uint32_t> lengths;  // per channel, in file order
};

// Bytes a channel of `length` gives to block `b` (1-based) of size `size`.
std::uint64_t BytesIn(std::uint32_t b, std::uint64_t size, std::uint32_t length) {
    const std::uint64_t off = (b - 1) * size;
    if (off >= length) return 0;
    if (b == kBlocks) return length - off;
    return std::min<std::uint64_t>(size, length - off);
}

// The job's outcome for these bytes, from the format's and the job's rules.
Expected Model(const std::uint8_t* d, std::size_t size) {
    Expected e{};
    if (size == 0) return {kConvEmptyFile, 0, 0, {}};
    if (size < kWfmHeaderSize) return {kConvBadHeader, 0, 0, {}};
    const std::int32_t count = fuzz::I32At(d, 352);
    if (count <= 0) return {kConvBadHeader, 0, 0, {}};
    if (std::memcmp(d, "WFM\0", 4) != 0) return {kConvNotWaveform, 0, 0, {}};
    const std::uint64_t consumed = kWfmHeaderSize + std::uint64_t{kWfmChannelSize} * count;
    if (size < consumed) return {kConvBadHeader, 0, 0, {}};
    if (consumed >= size) return {kConvNoData, 0, 0, {}};

    std::vector<Channel> ch;
    std::uint32_t longest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = kWfmHeaderSize + kWfmChannelSize * static_cast<std::size_t>(i);
        ch.push_back({fuzz::U32At(d, at + 48), fuzz::U32At(d, at + 52)});
        e.lengths.push_back(ch.back().length);
        longest = std::max(longest, ch.back().length);
    }
    const std::uint64_t blockSize = std::max<std::uint64_t>(longest / kBlocks, 1);
    for (std::uint32_t b = 1; b <= kBlocks; ++b) {
        const std::uint64_t off = (b - 1) * blockSize;
        for (const Channel& c : ch) {
            const std::uint64_t n = BytesIn(b, blockSize, c.length);
            if (n > 0 && c.offset + off + n > size) {
                e.status = kConvReadShort;
                e.progress = b - 1;
                return e;
            }
        }
        e.rows += BytesIn(b, blockSize, longest);
        e.progress = b;
    }
    e.status = kConvOk;
    return e;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + sep.size());
    }
}

// A cell holds a number text: digits, sign, point, exponent, or the texts of
// the values that are not finite.
bool IsNumberText(std::string_view cell) {
    if (cell.empty()) return false;
    return std::all_of(cell.begin(), cell.end(), [](char c) {
        return (c >= '0' && c <= '9') || std::strchr("+-.e#INFDQA", c) != nullptr;
    });
}

void CheckCsv(const std::string& csv, const Expected& e) {
    if (csv.size() < 2 || csv.compare(csv.size() - 2, 2, "\r\n") != 0)
        fuzz::Finding("the CSV file does not end with a whole line");
    std::vector<std::string_view> lines =
        Split(std::string_view(csv).substr(0, csv.size() - 2), "\r\n");
    // The header's texts keep their line: a CR or LF in them is written as a
    // space, so the settings block is 21 lines whatever the texts hold.
    const std::size_t metadata = 21;
    if (lines.size() != metadata + e.rows) fuzz::Finding("wrong number of lines in the CSV file");
    for (std::size_t i = 0; i < metadata; ++i)
        if (lines[i].find_first_of("\r\n") != std::string_view::npos)
            fuzz::Finding("a line break inside a line of the settings block");
    if (lines[0].substr(0, 12) != "Device Name,") fuzz::Finding("the CSV file starts wrongly");

    const std::size_t channels = e.lengths.size();
    const std::vector<std::string_view> heading = Split(lines[metadata - 1], ",");
    if (heading.size() != channels + 1 || heading[0] != "Num")
        fuzz::Finding("the column heading does not name every channel");

    for (std::uint64_t r = 0; r < e.rows; ++r) {
        const std::vector<std::string_view> cells = Split(lines[metadata + r], ",");
        if (cells.size() != channels + 1) fuzz::Finding("a data row has the wrong number of cells");
        if (cells[0] != std::to_string(r)) fuzz::Finding("the row numbers have a gap");
        for (std::size_t j = 0; j < channels; ++j) {
            const bool hasSample = r < e.lengths[j];
            if (hasSample != !cells[j + 1].empty())
                fuzz::Finding("a cell is empty where a sample exists, or filled where none does");
            if (hasSample && !IsNumberText(cells[j + 1])) fuzz::Finding("a cell is not a number");
        }
    }
}

struct Run {
    unsigned status = ~0u;
    std::uint32_t progress = 0;
    bool completed = false;
};

// Runs one job to its end, checking the order of its messages.
Run RunJob(const std::string& src, const std::string& out, const OutputFormat& format) {
    fixture::JobEvents queue;
    auto job = std::make_unique<Job>(CString(src), queue, CString(out), format);
    if (!job->Start()) fuzz::Finding("the job's thread could not be started");
    Run r;
    for (;;) {
        auto m = queue.Take(std::chrono::seconds(30));
        if (!m) fuzz::Finding("no end within 30 s");
        if (m->kind == fixture::JobEvent::kProgress) {
            ++r.progress;
        } else if (m->kind == fixture::JobEvent::kEnded) {
            r.status = static_cast<unsigned>(m->result.status);
            r.completed = m->result.end == JobEnd::kConverted;
            break;
        } else {
            fuzz::Finding("an unknown message");
        }
    }
    job->Join();
    if (queue.Take(std::chrono::milliseconds(0))) fuzz::Finding("an event after the end");
    return r;
}

// A complete .npy: a header padded to 64 bytes, then rows x channels float32.
void CheckNpy(const std::string& npy, const Expected& e) {
    if (npy.size() < 10 || npy.compare(0, 6, "\x93NUMPY") != 0)
        fuzz::Finding("the npy file does not start with its magic");
    const std::size_t header =
        10 + (static_cast<unsigned char>(npy[8]) | static_cast<unsigned char>(npy[9]) << 8);
    if (header % 64 != 0 || header > npy.size() || npy[header - 1] != '\n')
        fuzz::Finding("the npy header is not padded to 64 bytes");
    const std::string shape =
        "(" + std::to_string(e.rows) + ", " + std::to_string(e.lengths.size()) + ")";
    if (npy.find(shape) == std::string::npos || npy.find(shape) > header)
        fuzz::Finding("the npy header has the wrong shape");
    if (npy.size() != header + e.rows * e.lengths.size() * 4)
        fuzz::Finding("the npy data is not rows x channels float32");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string src = fuzz::ScratchDir() + "/in.wfm";
    static const std::string out = fuzz::ScratchDir() + "/out.csv";
    fuzz::WriteWhole(src, data, size);
    ::unlink(out.c_str());

    const Run csv = RunJob(src, out, DefaultOutputFormat());
    const unsigned status = csv.status;
    const std::uint32_t progress = csv.progress;
    if (status > kConvFormatLimit) fuzz::Finding("a status outside the defined codes");
    const Expected e = Model(data, size);
    if (status != e.status) fuzz::Finding("the status differs from the job's rules");
    if (progress != e.progress) fuzz::Finding("the progress count differs from the job's rules");
    if (csv.completed != (status == kConvOk)) fuzz::Finding("the end disagrees with the status");

    const bool csvExpected = status == kConvOk || status == kConvReadShort;
    if (fuzz::Exists(out) != csvExpected) fuzz::Finding("a CSV file where none belongs, or none");
    if (fuzz::CountNamesWith(platform::kTemporaryMark) != 0)
        fuzz::Finding("a temporary file left behind");
    if (csvExpected) CheckCsv(fuzz::ReadWhole(out), e);

    // The same input as an array: the same outcome, and on success the whole
    // array. Every other input only, to keep the fuzzer's pace.
    if (size % 2 == 0) {
        static const std::string npy = fuzz::ScratchDir() + "/out.npy";
        ::unlink(npy.c_str());
        const Run array = RunJob(src, npy, *FindOutputFormat("npy"));
        if (array.status != status || array.progress != progress)
            fuzz::Finding("the npy job ends otherwise than the CSV job");
        if (array.status == kConvOk) CheckNpy(fuzz::ReadWhole(npy), e);
    }
    return 0;
}
