/*
 * Converts the doubles of CodeVolts once per code; the template's body is here, so only the types
 * instantiated below can be linked.
 */
#include "conv/wfm/float_volts.h"

#include "conv/wfm/code_volts.h"

template <class T>
FloatVolts<T> FloatVoltsOf(const WfmChannel& channel) {
    const std::array<double, 256> volts = CodeVolts(channel);
    FloatVolts<T> table;
    for (std::size_t k = 0; k < volts.size(); ++k) table[k] = static_cast<T>(volts[k]);
    return table;
}

template FloatVolts<float> FloatVoltsOf<float>(const WfmChannel&);
template FloatVolts<double> FloatVoltsOf<double>(const WfmChannel&);
