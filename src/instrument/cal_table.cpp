/*
 * Copies one calibration row into the current parameters and derives the calibration step from
 * them.
 */
#include "instrument/cal_table.h"

#include <cmath>

#include "instrument/instrument.h"

namespace kelvaro {

double tickSeconds(const CalState& c)
{
    return (c.timebase + 5e-9) / 65536.0;
}

void loadCalRow(CalState& c, int row)
{
    c.timebase = c.timebaseArr[0];  // only the first timebase entry is ever read
    c.calWindow = c.calWindowArr[row];
    c.calGuard = c.calGuardArr[row];
    c.calAdjust = c.calAdjustArr[row];
    c.calIdxAvg = c.calIdxAvgArr[row];
    c.edgeIdx = c.edgeIdxArr[row];
    // Needs timebase and calWindow loaded above; 2.5 ticks per sample give a step of 2.
    c.calIncrement = std::trunc((c.calWindow / 1024.0) / tickSeconds(c));
}

}  // namespace kelvaro
