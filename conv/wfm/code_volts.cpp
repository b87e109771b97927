#include "conv/wfm/code_volts.h"

#include <cstddef>

std::array<double, 256> CodeVolts(const WfmChannel& channel) {
    // The order of operations is part of the output: each step rounds to
    // double, and another order changes the last bits (and texts near zero).
    std::array<double, 256> volts;
    const double step = channel.verticalDivision / 50.0;
    const double ratio = channel.verticalOffset / step;
    for (int k = 0; k < 256; ++k) {
        const double n = 2.0 * k - 256.0;  // exact
        const double d = n - ratio;
        volts[static_cast<std::size_t>(k)] = step * d;
    }
    return volts;
}
