// The trace an acquisition makes: the buffers from the averaged records to the filtered
// impedance, with its length axis and its step. All of fixed size: an acquisition allocates
// nothing.
#pragma once

#include <array>

#include "base/record.h"

namespace kelvaro {

struct Trace {
    Record wfmData{};                                  // the record being averaged, converted
    Record wfmDataAvg{};                               // the running average of one sampler
    std::array<Record, 3> wfmDataCombined{};           // 0 displayed, 1 odd, 2 even sampler
    Record wfmDataX{};                                 // the length axis, inches from the zero
    std::array<double, 2 * kRecordLength> filterPad{};
    Record filterOut{};
    int increment = 0;                                 // ticks per sample of the last sweep, 1..59
};

}  // namespace kelvaro
