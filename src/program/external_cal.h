// External calibration: the step amplitudes and edge delays measured once with the operator's
// probes on the CS-1 calibration standards substrate (each probe open, then on its load
// resistor), kept and used instead of the internal measurement while it stays selected.
#pragma once

namespace kelvaro {

struct Program;

// mode 1 runs the dialogue: a confirmation, then eight measurements with the operator's
// probes open and on the loads. When every load measurement gives a positive amplitude the
// kept values are replaced, external calibration is ticked and the result is 1. When one does
// not, the previous kept values stay, internal calibration is ticked and the result is -1;
// -1 also when the operator declines at the start (then nothing changes). Internal
// calibration always works on the first row of the model's pair of calibration rows.
// Any other mode selects internal calibration and loads the calibration row it uses; 1.
// mode 2 (settings recalled, at start or by the operator) uses the external calibration this
// bench kept in the results store when it is younger than its interval, saying from when in the
// message log (Recalibrate measures again); without one, as mode 1.
int setExtCal(Program& p, int mode);

inline constexpr int kExtCalKeptOrMeasure = 2;

}  // namespace kelvaro
