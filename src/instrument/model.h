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

// The 10-90 % rise time (ps) of a reflection as the probe tip returns it: the internal step's
// own rise and the probe cable's dispersion both ways, root-sum-square. 45 ps with the
// two-channel model's short-cabled probes (28 ps step, 35 ps cable), 80 ps with the pencil
// probes on the longer cables of the others (40 ps, 70 ps); their default filters, 35 and
// 200 ps, sit near and well above these. channels: 2 .. 20 (0, not recognised: the larger).
double instrumentRisePs(int channels);

}  // namespace kelvaro
