// The analogue front end of the simulated instrument: the step each pair launches, the
// levels each sampler reads, and the reflections of the fixture, as noise-free counts.
//
// Time is counted in ticks of the instrument's delay, (75 ns + 5 ns) / 65536. The internal
// step reaches the samplers about 4400 ticks after delay 0, so a calibration record (step 9)
// finds it near sample 489, after the earliest accepted sample 205, and a 30 ns record
// (step 24) near sample 183, after 171. The round-trip axis starts 205 calibration steps
// (1845 ticks) before the edge, which is where calibration puts its origin.
#pragma once

#include "base/record.h"
#include "instrument/sim/bench.h"
#include "instrument/sim/models.h"

namespace kelvaro::sim {

constexpr double kTickSeconds = 80e-9 / 65536;
constexpr double kReferenceDielectric = 2.3;    // the bench's coupons are laid out for this
constexpr int kEdgeTicks = 4400;
constexpr int kOriginBeforeEdgeTicks = 205 * 9;

// Ticks per round-trip inch at the reference dielectric.
double ticksPerInch();
// When pair p's step reaches its samplers (pairs differ by a few ticks).
int edgeTicks(int pair);
// Tick of round-trip position x on pair p's axis.
double ticksAt(int pair, double x);

// Level before the step (the sampler's offset) and the step's amplitude, in counts.
double samplerBaseline(int sampler);
double samplerAmplitude(int sampler);

// Noise-free counts above the baseline for 1024 samples at start + i * step ticks, for the
// given stimulus pair and sampler. A sampler that does not see the stimulus (another pair,
// or one the model lacks) reads flat.
void cleanRecord(const ModelSpec& model, Fixture fixture, int stimulusPair, int sampler,
                 double startTicks, double stepTicks, Record& out);

}  // namespace kelvaro::sim
