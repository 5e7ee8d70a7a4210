// How user-interface callbacks keep clear of the tick (suspend the timer so no new tick
// starts, wait for a running tick to end, do the work, resume) and what they ask of the next
// tick.
#pragma once

#include <functional>

namespace kelvaro {

class UiModel;
struct Program;
struct TimerState;

// Waits while the busy LED is on, a tick holds timerLock or the timer runs a tick. The waiting GUI thread keeps
// answering the popups and dialogs the tick hands over, so the two never wait for each other.
void waitForTick(Program& p);

// Runs work with the timer suspended and no tick running, then resumes it; a timer that was
// already suspended (the session panel is up) stays suspended.
void apartFromTick(Program& p, const std::function<void()>& work);

// The requests a callback posts for the next tick, in the timer's hand-shake state.
void acquireRequest(TimerState& timer, const UiModel& ui);   // only with automatic acquisition off
// A setting a reading depends on has changed: readings from before no longer count for LOG.
void settingsChangedRequest(TimerState& timer, const UiModel& ui);   // then as acquireRequest
void channelRequest(TimerState& timer);       // a changed channel: silent recalibration, then one acquisition
void calibrationRequest(TimerState& timer);   // a changed calibration: reported recalibration, then one acquisition

}  // namespace kelvaro
