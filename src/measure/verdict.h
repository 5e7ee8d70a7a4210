// The verdict on a trace: the measurement window from 50 % to 70 % of the coupon with its
// limits, the judgement of the trace over it, and the search for an open end.
#pragma once

#include "base/record.h"

namespace kelvaro {

// The mask: the coupon's ends, the window's marks and the limits, all in the panel's units
// (inches from the zero, Ohm); and the last verdict.
struct MaskState {
    double zProbeOpen = 0.0, zTraceOpen = 0.0;
    double zTrace50 = 0.0, zTrace70 = 0.0;
    double zLower = 0.0, zUpper = 0.0;
    int passMask = 0;
};

// Places the mask for a coupon from couponStart to couponEnd and the limits lower..upper.
void placeMask(MaskState& m, double couponStart, double couponEnd, double lower, double upper);

// The samples judged: first .. end - 1, those whose x lies beyond the 50 % mark and not beyond
// the 70 % mark; empty (end <= first) when none does.
struct Stretch {
    int first = 0, end = 0;
};
Stretch judgedStretch(const Record& x, const MaskState& m);

// A trace judged over the window.
struct Verdict {
    int pass = 0;                        // 1 when every sample in the window lies within the limits
    double average = 0.0;               // the window's statistics; 0, 500 and 0 when there are none
    double minimum = 500.0;
    double maximum = 0.0;
};

// Judges z (on the axis x) over the window: a sample exactly on the 50 % mark lies outside it,
// one on the 70 % mark inside. An empty window (the coupon reversed, or the window beyond the
// record) cannot pass. Statistics only when the window starts inside the record and holds
// samples.
Verdict judge(const Record& x, const Record& z, const MaskState& m);

// Reflection coefficient at which an open end counts as reached.
inline constexpr double kOpenThreshold = 0.6;
// The first of samples 0..1022 of a reflection record at or above 0.6; -1 when there is none.
int openIndex(const Record& rho);

}  // namespace kelvaro
