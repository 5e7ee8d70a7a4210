// The smoothing filter: two box passes over the displayed trace.
#pragma once

namespace kelvaro {

struct Trace;

// The box width: with enable 1, 1.1 times the samples the filter width (ps) spans at tick
// seconds per tick and increment ticks per sample, limited to 3..1000; otherwise 3.
int filterSamples(int enable, int filterWidth, double tick, int increment);

// Smooths block 0 of wfmDataCombined in place with two box passes of n samples: the first
// centred, the second forward. Returns 1.
int applyFilter(Trace& t, int n);

}  // namespace kelvaro
