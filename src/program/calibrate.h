// Recalibration as the panel asks for it: for the channel ticked in the menu, reported in the
// message log.
#pragma once

namespace kelvaro {

struct Program;

// Recalibrates the selected channel's pair, or with external calibration selected restores
// the externally measured values. verbose 1 reports the result in the message log. Returns 1.
int calibrate(Program& p, int verbose);

}  // namespace kelvaro
