// Vertical calibration of the samplers and the age of the last recalibration.
#pragma once

namespace kelvaro {

struct CalState;
struct Instrument;

// Which calibration set calibrateSampler fills.
inline constexpr int kTwinaxSet = 0;   // odd sampler of a pair
inline constexpr int kCoaxSet = 1;     // even sampler of a pair

// Mean of rawWaveform, summed into an int (each partial sum truncated toward zero) and
// divided by 1024.
double meanArray(Instrument& in);

// Calibrates the sampler already selected: finds the step edge on a calibration record and
// measures the level before it and the amplitude after it into the Coax (set 1) or Twinax
// (set 0) values; with delayFlag 1 and set 1 also calDelay. end < 0 places the amplitude
// window automatically; end >= 0 averages samples end + 30 .. end + 41.
// 1 the amplitude is positive; -1 it is not (stored all the same), or the amplitude window
// is empty or a record could not be read (nothing stored); -2 the edge came before edgeIdx
// (nothing stored).
int calibrateSampler(Instrument& in, int set, int delayFlag, int end);

// Recalibrates both samplers of the pair of `sampler`, already selected and settled: that one
// first, then its partner, then selects it again. The even sampler gives the Coax set and
// calDelay, the odd one the Twinax set. True when both found a positive amplitude.
bool calibratePair(Instrument& in, int sampler);

// Puts back the values the external calibration kept for the differential or the single-ended
// probe, in place of a measurement.
void restoreExternalCal(CalState& c, bool differential);

// calClock = now; returns 1.
int setCalTime(Instrument& in);
// Seconds since the last recalibration (the millisecond counter taken as unsigned 32 bits).
double checkCalTime(Instrument& in);

}  // namespace kelvaro
