// The acquisition pipeline: from the selected channel to the filtered, plotted impedance
// record, with the readouts, limit test, time stamp and overlay that depend on it.
#pragma once

#include "measure/reading.h"

namespace kelvaro {

struct Program;

// Acquires the selected channel (the differential sum of samplers 4 and 5 of pair 2, or one
// single-ended sampler), filters the record into block 0 of wfmDataCombined and, with
// update 1, redraws the live plot and the axes. Then refreshes the time stamp, the cursor
// readouts, the limit test and the overlay. The busy LED is on meanwhile. Returns 1.
int acquire(Program& p, int update);

// Reports a failed record read (-1 link not open, -2 incomplete record) with its popup and
// asks the user-interface loop to end with a fatal status. Only the first failure is shown;
// once the program is ending (an earlier failure, or an exit asked for) nothing is. Returns 1.
int checkWaveform(Program& p, int result);

// With snap on, puts the cursors on the 50 % and 70 % marks of the coupon (unless either
// sample reads above 300 Ohm or lies outside the record); then shows both cursor readouts
// and their distance. Returns 1.
int updateWaveform(Program& p);

}  // namespace kelvaro
