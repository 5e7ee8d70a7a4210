// One sampler's sweep: the window in ticks from the length window, the averaged records
// converted to impedance or reflection, and the length axis. The one place where the
// measurement talks to the instrument.
#pragma once

namespace kelvaro {

struct Instrument;
struct Trace;

// What a sweep is asked for, read once where the acquisition starts.
struct Sweep {
    double dielK = 2.3;                  // the dielectric constant
    double xStart = 110.0, xEnd = 150.0; // the length window, absolute inches
    double xZero = 0.0;                  // the probe-end zero the axis counts from
    int yUnits = 2;                      // 2 = Ohm, else reflection coefficient
};

// One averaged record of one sampler into wfmDataAvg, with its axis in wfmDataX and the step
// in increment. 1; -1 or -2 from the first record read that fails (offset, settling or data
// record); -1 also for a pair (0..9) or sampler (0..19) out of range.
int acquireData(Instrument& in, const Sweep& sweep, int pair, int sampler, int averages, Trace& t);

// The differential trace: the sum of the even (block 2) and odd (block 1) sampler into block
// 0, shown up to 500 Ohm.
void sumDifferential(Trace& t);

}  // namespace kelvaro
