// Model detection and the per-model timebase and defaults.
#pragma once

namespace kelvaro {

struct Program;

// Probes the model: each model has a pair the smaller ones lack. Sets channels (2 .. 20) and
// model ("Q2" .. "Q20"); when the first probe does not answer both keep their values.
// Leaves the Coax set and calDelay of the last probed pair behind. Returns 1.
int countChannels(Program& p);

// calMode = 0 and loads that calibration row. Returns 1.
int scaleTimebase(Program& p);

// The per-model defaults: filter rise time, window and coupon positions (copied into the
// panel), the two-channel model's minimum coupon width and CH2 menu label. Returns 1.
int scaleRiseTime(Program& p);

}  // namespace kelvaro
