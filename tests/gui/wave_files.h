// Waveform files for the dialog tests, built with the test fixture builder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/wfm_fixture.h"

namespace gui {

// A good file: `channels` channels of `length` ramp samples each.
inline std::vector<std::uint8_t> GoodWaveform(std::size_t channels, std::size_t length) {
    std::vector<std::vector<std::uint8_t>> samples;
    for (std::size_t c = 0; c < channels; ++c) {
        samples.push_back(fixture::Ramp(length, static_cast<std::uint8_t>(c * 40)));
    }
    return fixture::Wfm::Typical(samples).Bytes();
}

// A complete file whose magic is wrong (code 7).
inline std::vector<std::uint8_t> NotWaveform() {
    auto bytes = GoodWaveform(1, 1000);
    bytes[0] = 'X';
    return bytes;
}

// Header and channel records only, no sample data behind them (code 3).
inline std::vector<std::uint8_t> NoDataSection() {
    auto w = fixture::Wfm::Typical({{}});
    return w.Bytes();
}

// Writes `bytes` to `name` in `dir` and returns its Windows path.
inline std::wstring PutFile(const fixture::TempDir& dir, const std::string& name,
                            const std::vector<std::uint8_t>& bytes) {
    fixture::WriteFileBytes(dir.PathUtf8(name), bytes);
    return dir.Path(name).str();
}

}  // namespace gui
