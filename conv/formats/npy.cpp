// NumPy .npy: one 2-D little-endian float32 array of shape (rows, channels)
// in volts, row-major, NaN where a channel has ended. With a time column the
// array is float64, (rows, 1 + channels), the sample time in seconds first:
// a float32 cannot tell neighbouring times of a long capture apart. The header is version
// 1.0, laid out as numpy.save lays it out (keys sorted, room for the first
// axis to grow, padded with spaces so the data starts at a multiple of 64),
// so numpy.load and numpy.memmap read it as it stands, past 4 GiB too.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "conv/formats/float_frames.h"
#include "conv/formats/registry.h"

namespace {

constexpr std::size_t kAlign = 64;
constexpr std::size_t kGrowthDigits = 21;  // numpy's room for the first axis

std::string NpyHeader(const char* descr, std::uint64_t rows, std::uint64_t columns) {
    const std::string first = std::to_string(rows);
    std::string dict = std::string("{'descr': '") + descr +
                       "', 'fortran_order': False, 'shape': (" + first + ", " +
                       std::to_string(columns) + "), }";
    dict.append(kGrowthDigits - std::min(kGrowthDigits, first.size()), ' ');
    const std::size_t prefix = 6 + 2 + 2;  // magic, version, header length
    const std::size_t length = dict.size() + 1;
    const std::size_t padding = kAlign - (prefix + length) % kAlign;
    const std::size_t headerLength = length + padding;  // below 65536 for any shape
    std::string out = "\x93NUMPY";
    out += '\x01';
    out += '\x00';
    out += static_cast<char>(headerLength & 0xFF);
    out += static_cast<char>(headerLength >> 8);
    out += dict;
    out.append(padding, ' ');
    out += '\n';
    return out;
}

class NpyModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        std::string h;
        if (shape.time) {
            m_timed = std::make_unique<Frames<double>>(
                channels, std::numeric_limits<double>::quiet_NaN(), header.samplingFrequency);
            h = NpyHeader("<f8", shape.rows, channels.size() + 1);
        } else {
            m_frames =
                std::make_unique<FloatFrames>(channels, std::numeric_limits<float>::quiet_NaN());
            h = NpyHeader("<f4", shape.rows, channels.size());
        }
        out.Put(h.data(), h.size());
        return kConvOk;
    }

    void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
              Pieces& out) override {
        if (m_timed)
            m_timed->Write(codes, rows, numbers, out);
        else
            m_frames->Write(codes, rows, numbers, out);
    }

  private:
    std::unique_ptr<FloatFrames> m_frames;
    std::unique_ptr<Frames<double>> m_timed;
};

}  // namespace

extern const OutputFormat kNpyFormat = {
    .id = "npy",
    .extension = ".npy",
    .description =
        "NumPy array of float32 volts, shape (samples, channels), NaN past a "
        "channel's end (float64 with a time column first)",
    .timeColumn = true,
    .samples = true,
    .limit = nullptr,
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<NpyModule>(); },
};
