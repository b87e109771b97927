// Sample codes to float volts, for every output that holds floats (npy, wav,
// the Python module's arrays): a channel's 256 code values as float32 or
// float64, each the float of the double CodeVolts gives (the double the CSV
// cell prints), and the loop that lays a channel's codes out as one column of
// a row-major array through such a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "conv/wfm/wfm_format.h"

template <class T>
using FloatVolts = std::array<T, 256>;

template <class T>
FloatVolts<T> FloatVoltsOf(const WfmChannel& channel);

extern template FloatVolts<float> FloatVoltsOf<float>(const WfmChannel&);
extern template FloatVolts<double> FloatVoltsOf<double>(const WfmChannel&);

// Writes `rows` values `stride` apart from `out`: the table's value of each of
// the first `have` codes, then `padding` for the rows past the channel's end.
// `V` is the float itself or its bits as an unsigned integer of its size. In
// the header so that it inlines into each caller's hot loop.
template <class V>
inline void FillColumn(const V* table, const std::uint8_t* codes, std::size_t have,
                       std::size_t rows, V padding, V* out, std::size_t stride) {
    static_assert(std::is_arithmetic_v<V>);
    std::size_t r = 0;
    for (; r < have; ++r, out += stride) *out = table[codes[r]];
    for (; r < rows; ++r, out += stride) *out = padding;
}
