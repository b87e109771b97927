/*
 * Writes four captures of seeded noise: a base, two copies of it at other sampling rates, and one
 * far shorter.
 */
#include "tests/support/row_shapes.h"

#include <random>

namespace fixture {

std::vector<std::uint8_t> NoiseCodes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> codes(n);
    // The standard fixes the sequence of mt19937, so a seed gives the same codes on every
    // platform; the cast keeps the low 8 bits.
    for (auto& c : codes) c = static_cast<std::uint8_t>(random());
    return codes;
}

void WriteRowShapeCaptures(const TempDir& dir) {
    auto w = Wfm::Typical({NoiseCodes(23456, 1), NoiseCodes(9000, 2), {}, NoiseCodes(23456, 4)});
    w.channels[1].record.verticalDivision = 0.02;
    w.channels[1].record.verticalOffset = 0.003;
    w.channels[3].record.verticalDivision = 2.0;
    WriteFileBytes(dir.PathUtf8("a.wfm"), w.Bytes());
    // Copied after the scales are set, so only the sampling rate differs.
    auto odd = w;
    odd.header.samplingFrequency = 3e8;
    WriteFileBytes(dir.PathUtf8("odd.wfm"), odd.Bytes());
    auto seventh = w;
    // An interval of 7 us, about 142857 Hz.
    seventh.header.samplingFrequency = 1 / 7e-6;
    WriteFileBytes(dir.PathUtf8("seventh.wfm"), seventh.Bytes());
    auto tiny = Wfm::Typical({NoiseCodes(37, 5), NoiseCodes(3, 6)});
    WriteFileBytes(dir.PathUtf8("tiny.wfm"), tiny.Bytes());
}

}  // namespace fixture
