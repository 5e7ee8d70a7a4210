// Vertical calibration of the samplers and the age of the last recalibration.
#pragma once

namespace kelvaro {

struct Program;

// Which calibration set vertCal fills.
inline constexpr int kTwinaxSet = 0;   // odd sampler of a pair
inline constexpr int kCoaxSet = 1;     // even sampler of a pair

// Mean of rawWaveform, summed into an int (each partial sum truncated toward zero) and
// divided by 1024.
double meanArray(Program& p);

// Calibrates the sampler already selected: finds the step edge on a calibration record and
// measures the level before it and the amplitude after it into the Coax (set 1) or Twinax
// (set 0) values; with delayFlag 1 and set 1 also calDelay. end < 0 places the amplitude
// window automatically; end >= 0 averages samples end + 30 .. end + 41.
// 1 the amplitude is positive; -1 it is not (stored all the same), or the amplitude window
// is empty or a record could not be read (nothing stored); -2 the edge came before edgeIdx
// (nothing stored).
int vertCal(Program& p, int set, int delayFlag, int end);

// Recalibrates the selected channel's pair, or with external calibration selected restores
// the externally measured values. verbose 1 reports the result in the message log. Returns 1.
int calibrate(Program& p, int verbose);

// calClock = now; returns 1.
int setCalTime(Program& p);
// Seconds since the last recalibration (the millisecond counter taken as unsigned 32 bits).
double checkCalTime(Program& p);

}  // namespace kelvaro
