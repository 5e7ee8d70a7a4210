// The calibration table rows and the timebase tick.
#pragma once

namespace kelvaro {

struct CalState;

// One position step of the instrument's delay: (timebase + 5 ns) / 65536 seconds.
double tickSeconds(const CalState& c);

// Loads row 0..3 of the calibration tables into the current parameters and computes the
// calibration step calIncrement = trunc((calWindow / 1024) / tick), kept as a double.
void loadCalRow(CalState& c, int row);

}  // namespace kelvaro
