// How user-interface callbacks keep clear of the tick (suspend the timer so no new tick
// starts, wait for a running tick to end, do the work, resume) and what they ask of the next
// tick.
#pragma once

#include <functional>

namespace kelvaro {

struct Program;

// Waits while the busy LED is on, a tick holds timerLock or the timer runs a tick. The waiting GUI thread keeps
// answering the popups and dialogs the tick hands over, so the two never wait for each other.
void waitForTick(Program& p);

// Runs work with the timer suspended and no tick running, then resumes it; a timer that was
// already suspended (the session panel is up) stays suspended.
void apartFromTick(Program& p, const std::function<void()>& work);

// The requests a callback posts for the next tick.
void acquireRequest(Program& p);       // only with automatic acquisition off
// A setting a reading depends on has changed: readings from before no longer count for LOG.
void settingsChangedRequest(Program& p);   // then as acquireRequest
void channelRequest(Program& p);       // a changed channel: silent recalibration, then one acquisition
void calibrationRequest(Program& p);   // a changed calibration: reported recalibration, then one acquisition

}  // namespace kelvaro
