// The smoothing filter: two box passes over the displayed trace.
#pragma once

namespace kelvaro {

struct Trace;

// The box width: with enable 1, 1.1 times the samples the filter width (ps) spans at tick
// seconds per tick and increment ticks per sample, limited to 3..1000; otherwise 3.
int filterSamples(int enable, int filterWidth, double tick, int increment);

// The 10-90 % rise time (ps) the filter's n-sample box passes give a sharp step, at tick
// seconds per tick and increment ticks per sample: two box passes of width W make a step
// response whose 10-90 % rise is (2 - 2 sqrt(0.2)) W, about 1.106 W. The box is applied with
// the filter off too (3 samples), so this is never 0.
double filterRisePs(int n, double tick, int increment);

// Smooths block 0 of wfmDataCombined in place with two box passes of n samples: the first
// centred, the second forward. Returns 1.
int applyFilter(Trace& t, int n);

}  // namespace kelvaro
