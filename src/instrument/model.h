// Model detection and the per-model timebase.
#pragma once

namespace kelvaro {

struct Instrument;

// Probes the model: each model has a pair the smaller ones lack. Sets channels (2 .. 20) and
// model ("Q2" .. "Q20"); when the first probe does not answer both keep their values.
// Leaves the Coax set and calDelay of the last probed pair behind. Returns 1.
int countChannels(Instrument& in);

// calMode = 0 and loads that calibration row. Returns 1.
int scaleTimebase(Instrument& in);

}  // namespace kelvaro
