// Void Last Reading: the operator takes back the last reading of the running session that is
// not voided yet, with a reason. The void goes into the voids file beside the log
// ("<board>_voids.csv", a quick session's "_voids.csv"); the log itself stays as it was, and the
// report marks the reading's page.
#pragma once

namespace kelvaro {

struct Program;

// Asks for the reason ("Void Last Reading"); a cancel or an empty reason voids nothing.
// 1 voided; 0 nothing voided (cancelled); -1 no session (2291); -2 no reading left to void
// (2292); -3 the voids file could not be written (2293).
int voidLastReading(Program& p);

}  // namespace kelvaro
