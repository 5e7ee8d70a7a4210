// Logging a reading of the running session: one line in the session log, the panel's picture
// and the waveform's CSV in the session's "readings" directory.
#pragma once

namespace kelvaro {

struct Program;

// 1 logged; -1 the log did not open (2111); -2 / -4 the line not written (2112 / 2114, full /
// quick session); -3 / -5 the log not closed (2113 / 2115); -6 the serial cannot go into the
// log (2116), and nothing is logged; -9 the reading is NO CONTACT or SHORT (2119): the probe
// measured no coupon, and nothing is logged; -10 LOG is locked out (2120): the verification is
// overdue or failed and no supervisor's override allows a reading.
int logData(Program& p);

}  // namespace kelvaro
