// Channel volts from sample codes, through the same 256 values per channel
// that every output format takes (CodeVolts): as float64 the very double the
// CSV cell prints, as float32 that double rounded, the value in the npy
// output. Pure C++ on plain memory, so it runs without Python's lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "conv/wfm_format.h"

// One column of the output: a channel's settings and its codes.
struct VoltsColumn {
    const WfmChannel* channel;
    std::span<const std::uint8_t> codes;
};

// Fills `out`, `rows` rows of columns.size() values in row order: value (r, c)
// is the volts of code r of column c, NaN past the column's end.
template <typename T>
void FillVolts(const std::vector<VoltsColumn>& columns, std::size_t rows, T* out);

extern template void FillVolts<float>(const std::vector<VoltsColumn>&, std::size_t, float*);
extern template void FillVolts<double>(const std::vector<VoltsColumn>&, std::size_t, double*);

// t = n / f for n = 0 .. rows - 1.
void FillTimes(double samplingFrequency, std::size_t rows, double* out);
