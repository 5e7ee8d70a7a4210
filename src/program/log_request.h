// LOG logs a reading acquired under the settings in force, never one from before the last
// change (a coupon pick, the channel, limits, window, coupon, filter, dielectric, averaging,
// zero, calibration). With the preference on (the default), it also takes an acquisition that
// began after the click, so a probe just moved is never logged with the coupon before it.
// Until that reading is there, LOG is dimmed and the panel shows the wait cursor; the reading
// is logged as soon as it has been acquired.
#pragma once

namespace kelvaro {

struct Program;

// Whether the reading on display may be logged for a LOG clicked when `after` acquisitions had
// begun (-1: any acquisition will do): it was acquired under the settings in force and began
// after the click.
bool readingReady(const Program& p, long after);

// GUI thread, the LOG button: logs at once when the reading on display will do (the result of
// logData); otherwise starts waiting for one (asking for an acquisition when automatic
// acquisition is off) and returns 0. A LOG clicked while one waits does nothing (0).
int requestLog(Program& p);

// GUI thread, LOG pressed (its button, Enter in the serial, its key): in a quick session an
// empty serial, or one logged before in the session, is asked about first (an empty one is
// refused with message 2117 when the preference says so); then requestLog. Returns what
// requestLog returns, 0 when the operator said no, -7 when refused.
int pressLog(Program& p);

// GUI thread, while it is free: logs the waiting reading once it is there, with the timer kept
// apart as the LOG button does. A LOG pressed by a remote command is served only by that
// command (remote), which answers with what it logged. Returns the result of logData when it
// logged, 0 when nothing was logged; *waiting is set to whether a LOG still waits.
int serveLogRequest(Program& p, bool* waiting = nullptr, bool remote = false);

// Ends a waiting LOG without logging (its session is closing, the program ending).
void dropLogRequest(Program& p);

}  // namespace kelvaro
