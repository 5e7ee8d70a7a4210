// The pass mask on the impedance graph: the measurement window from 50 % to 70 % of the
// coupon, its limit brackets and the coupon start and end lines.
#pragma once

namespace kelvaro {

struct Program;

// Recomputes the mask values from the panel (coupon, limits), sets the graph's axes to the
// x window and ymin..ymax, and redraws the four mask plots, kept out of cursor snapping.
// clearLive 1 also removes the live trace until the next acquisition. Returns 1.
int refreshMask(Program& p, int clearLive);

}  // namespace kelvaro
