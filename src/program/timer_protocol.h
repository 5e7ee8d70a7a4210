// How user-interface callbacks keep clear of the tick: suspend the timer (no new tick
// starts), wait for a running tick to end, do the work, resume.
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

}  // namespace kelvaro
