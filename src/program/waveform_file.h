// Stored waveform files: the current impedance trace with the settings it was measured with,
// stored to a file and recalled beside the live trace. While a recalled trace is shown, the
// controls that would change its meaning are locked until it is cleared.
#pragma once

namespace kelvaro {

struct Program;

// Asks for a file (the first store or recall dialog of a run opens in "waveforms") and writes
// the header and the 1024 points of the current waveform. 1 stored; -1 cancelled; -2 the file
// could not be created, -3 the header or -4 a point could not be written, -5 it could not be
// closed. A failure leaves any previous file of that name as it was.
int storeWaveform(Program& p);

// Asks for a file, reads it whole and checks it before anything is applied: a file whose y
// unit is not Ohm is refused with only its test-mode word taken (-4); one whose header or any
// of the 1024 points does not read, or whose settings are not valid, is refused with nothing
// applied (-5). Otherwise its settings are applied, the live trace is removed, the recalled
// one drawn in magenta and the controls locked. 1 recalled; -1 cancelled; -2 the file could
// not be opened; -3 it could not be closed (applied all the same).
int recallWaveform(Program& p);

// Removes the recalled trace, if any, and unlocks the controls. Returns 1.
int clearWaveform(Program& p);

}  // namespace kelvaro
