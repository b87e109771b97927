// WAV: IEEE float 32-bit samples in volts, one WAV channel per channel record,
// at the sampling frequency rounded to whole Hz (divided by the rows picked
// per row written, when rows are picked); a channel that has ended is
// padded with 0 V. One or two channels use WAVE_FORMAT_IEEE_FLOAT, more use
// WAVE_FORMAT_EXTENSIBLE, each with the fact chunk that non-PCM data needs.
// A file whose RIFF size would pass 4 GiB is written as RF64, its sizes in a
// ds64 chunk. Every size is known before the first sample, so the header is
// written once, in front.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "conv/formats/float_frames.h"
#include "conv/formats/registry.h"

namespace {

constexpr std::uint32_t kFormatIeeeFloat = 3;
constexpr std::uint32_t kFormatExtensible = 0xFFFE;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
// blockAlign, the bytes of one frame, is 16-bit.
constexpr std::size_t kMaxChannels = 0xFFFF / 4;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 00000003-0000-0010-8000-00aa00389b71.
constexpr char kFloatSubFormat[] =
    "\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";

void Le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Layout {
    std::uint32_t rate;
    std::uint64_t frames;
    std::size_t channels;
};

std::string WavHeader(const Layout& l) {
    const bool extensible = l.channels > 2;
    const std::uint32_t fmtSize = extensible ? 40 : 18;
    const std::uint64_t frameBytes = l.channels * 4;
    const std::uint64_t dataSize = l.frames * frameBytes;
    const std::uint64_t ds64Chunk = 8 + 28;
    std::uint64_t riffSize = 4 + (8 + fmtSize) + (8 + 4) + 8 + dataSize;
    const bool rf64 = riffSize > kMax32;
    if (rf64) riffSize += ds64Chunk;

    std::string h;
    h += rf64 ? "RF64" : "RIFF";
    Le(h, rf64 ? kMax32 : riffSize, 4);
    h += "WAVE";
    if (rf64) {
        h += "ds64";
        Le(h, 28, 4);
        Le(h, riffSize, 8);
        Le(h, dataSize, 8);
        Le(h, l.frames, 8);
        Le(h, 0, 4);  // no table of other chunk sizes
    }
    h += "fmt ";
    Le(h, fmtSize, 4);
    Le(h, extensible ? kFormatExtensible : kFormatIeeeFloat, 2);
    Le(h, l.channels, 2);
    Le(h, l.rate, 4);
    // Bytes per second is only a hint to players; it saturates where a fast
    // capture's rate times its frame size passes 32 bits.
    const std::uint64_t byteRate = l.rate * frameBytes;
    Le(h, byteRate > kMax32 ? kMax32 : byteRate, 4);
    Le(h, frameBytes, 2);
    Le(h, 32, 2);
    Le(h, extensible ? 22 : 0, 2);
    if (extensible) {
        Le(h, 32, 2);  // valid bits per sample
        Le(h, 0, 4);   // no speaker positions
        h.append(kFloatSubFormat, 16);
    }
    h += "fact";
    Le(h, 4, 4);
    Le(h, rf64 ? kMax32 : l.frames, 4);
    h += "data";
    Le(h, rf64 ? kMax32 : dataSize, 4);
    return h;
}

class WavModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        // Rows picked from the window play at the rate they stand for: every
        // Nth row at the Nth part of the sampling frequency.
        const double rate =
            std::round(shape.plan.Picks() ? header.samplingFrequency / shape.plan.Spacing()
                                          : header.samplingFrequency);
        if (channels.size() > kMaxChannels || !(rate >= 1 && rate <= static_cast<double>(kMax32)))
            return kConvFormatLimit;
        const Layout layout{static_cast<std::uint32_t>(rate), shape.rows, channels.size()};
        m_frames = std::make_unique<FloatFrames>(channels, 0.0f);
        const std::string h = WavHeader(layout);
        out.Put(h.data(), h.size());
        return kConvOk;
    }

    void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
              Pieces& out) override {
        m_frames->Write(codes, rows, numbers, out);
    }

  private:
    std::unique_ptr<FloatFrames> m_frames;
};

}  // namespace

extern const OutputFormat kWavFormat = {
    .id = "wav",
    .extension = ".wav",
    .description = "WAV of 32-bit float volts, one WAV channel per channel, RF64 past 4 GiB",
    .timeColumn = false,
    .samples = true,
    .limit = "takes at most 16383 channels and a sampling frequency of 0.5 Hz to 4294967295 Hz",
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<WavModule>(); },
};
