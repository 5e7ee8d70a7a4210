// The panel's defaults for the model found: filter rise time, window and coupon positions.
#pragma once

namespace kelvaro {

struct Program;

// The per-model defaults: filter rise time, window and coupon positions (copied into the
// panel), the two-channel model's minimum coupon width and CH2 menu label. Returns 1.
int scaleRiseTime(Program& p);

}  // namespace kelvaro
