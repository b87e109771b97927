// Channel volts from sample codes, through the same 256 values per channel
// that every output format takes (CodeVolts): as float64 the very double the
// CSV cell prints, as float32 that double rounded, the value in the npy
// output. The codes are read from the file in pieces, as the job reads them,
// so a file that shrinks meanwhile gives a short read, not a fault on a page
// of a map that is gone. Pure C++, so it runs without Python's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "conv/wfm/wfm_format.h"
#include "platform/file.h"

// Fills `out`, `rows` rows of columns.size() values in row order: value (r, c)
// is the volts of code r of channel columns[c], NaN past the channel's end.
// False when a read of `file` came back short.
template <typename T>
bool FillVolts(const std::vector<WfmChannel>& columns, platform::File& file, std::size_t rows,
               T* out);

extern template bool FillVolts<float>(const std::vector<WfmChannel>&, platform::File&, std::size_t,
                                      float*);
extern template bool FillVolts<double>(const std::vector<WfmChannel>&, platform::File&, std::size_t,
                                       double*);

// t = n / f for n = 0 .. rows - 1.
void FillTimes(double samplingFrequency, std::size_t rows, double* out);
