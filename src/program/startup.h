// The program's life: start-up, the one-second acquisition tick and the exit path.
#pragma once

#include "base/async_timer.h"

namespace kelvaro {

struct Program;

// Loads and shows the main panel with its menu bar, loads the session panel, and records the
// control arrays and the panel's size. Returns 1.
int loadInterface(Program& p);

// Start-up from opening the instrument to the first waveform: working directories, model,
// timebase, the first calibration of pair 2 (its result ends the "> Initializing..." line),
// the version label, the first acquisition, the settings in "user.ini", the drawn waveform
// and both cursors. 1; -1 when no instrument answers ("Error #1001" shown, with the link's
// reason when it gives one; nothing more done). Start-up stops early, returning 1, once the
// program is ending (a record could not be read).
int startInstrument(Program& p);

// Creates the one-second timer whose tick is onAsyncTimer, enabled at once.
void startAcqTimer(Program& p, AsyncTimer::Mode mode = AsyncTimer::Mode::Periodic);

// One tick: recalibrates when asked or when automatic acquisition is on and the last
// calibration is more than 30 s old, then acquires when automatic acquisition is on or one
// request is pending (more pending requests count down one per tick).
// Once the program has been asked to end, a tick does nothing. Returns 1.
int onAsyncTimer(Program& p);

// Closing the main panel or "Exit Program" (and SIGINT or SIGTERM): suspends the timer (for
// good), waits for a running tick, closes a running session, saves the settings to "user.ini"
// when start-up loaded them, and ends the user-interface loop with the program's status: 0, or
// 1 when a fatal error came first, the session's report could not be written or the save
// failed (each reported on standard error too). From inside a popup (a signal
// while it is up) it does not wait for the work below that popup, which cannot go on until it
// returns; a popup the tick asks for from then on is not shown. Returns 1.
int exitProgram(Program& p);

}  // namespace kelvaro
