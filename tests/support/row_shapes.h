// The captures that give a CSV conversion's rows every shape they take:
// ragged and empty channels, their own scales, odd sampling rates and a
// capture shorter than the block count. Shared by the tests that compare a
// CSV's measured size and its placed bytes with the file written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/wfm_fixture.h"

namespace fixture {

// `n` codes drawn from a generator seeded with `seed`.
std::vector<std::uint8_t> NoiseCodes(std::size_t n, std::uint32_t seed);

// Writes a.wfm (channels of 23456, 9000, 0 and 23456 samples at 1 GSa/s),
// odd.wfm (the same at 300 MSa/s), seventh.wfm (1/7 us apart) and tiny.wfm
// (37 and 3 samples) into `dir`.
void WriteRowShapeCaptures(const TempDir& dir);

}  // namespace fixture
