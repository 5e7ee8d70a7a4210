// LOG logs a reading acquired under the settings in force, never one from before the last
// change (a coupon pick, the channel, limits, window, coupon, filter, dielectric, averaging,
// zero, calibration). With the preference on (the default), it also takes an acquisition that
// began after the click, so a probe just moved is never logged with the coupon before it.
// Until that reading is there, LOG is dimmed and the panel shows the wait cursor; the reading
// is logged as soon as it has been acquired.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

struct Program;
struct TimerState;

// Why a quick session's serial cannot be logged (message 2116), and the short hint the emptied
// field shows in its place.
struct SerialRefusal {
    std::string message;
    std::string hint;
};
std::optional<SerialRefusal> serialRefusal(std::string_view serial);
// The same checks of another scanned field's text, the messages naming it as `what`.
std::optional<SerialRefusal> fieldRefusal(const char* what, std::string_view text);

// A refused serial leaves none in force: the field is emptied and says why, so that the next
// LOG is asked about (or refused), never logged under the serial before it.
void refuseSerial(Program& p, const SerialRefusal& refusal);
// refuseSerial, said aloud: message 2116 and a tone.
void refuseSerialAloud(Program& p, const SerialRefusal& refusal);

// Whether the reading on display may be logged for a LOG clicked when `after` acquisitions had
// begun (-1: any acquisition will do): it was acquired under the settings in force and began
// after the click.
bool readingReady(const TimerState& timer, long after);

// GUI thread, the LOG button: logs at once when the reading on display will do (the result of
// logData); otherwise starts waiting for one (asking for an acquisition when automatic
// acquisition is off) and returns 0. A LOG clicked while one waits does nothing (0). With the
// lockout on and the verification overdue or failed, LOG is refused (-10, message 2120) unless a
// supervisor's override allows it (the window offers one first).
int requestLog(Program& p);

// GUI thread, LOG pressed (its button, Enter in the serial, its key): in a quick session the
// serial is taken whole as the field holds it now; one that cannot be logged is refused (-6,
// message 2116, the field emptied); an empty serial, or one logged before in the session, is
// asked about first (an empty one is refused with message 2117 when the preference says so,
// or when the serial before it was refused and no operator is there to ask). Then requestLog.
// Returns what requestLog returns, 0 when the operator said no, -7 when refused. Before all
// that, the operator's badge is asked for when none is given (operatorForLog: -10 refused).
int pressLog(Program& p);

// GUI thread, Enter in the quick session's serial (a scanner ends each code with it): LOG is
// pressed when it can be; while a LOG waits for its reading the scan is refused aloud (a tone
// and message 2118 naming both serials) and left selected, to be scanned again: it is neither
// joined to the next scan nor logged with a reading taken before its coupon was probed.
// The same code scanned again while its own LOG waits is said, not asked to be scanned again.
// Returns -8 when refused, else 0.
int enterSerial(Program& p);

// GUI thread, while it is free: logs the waiting reading once it is there, with the timer kept
// apart as the LOG button does. A LOG pressed by a remote command is served only by that
// command (remote), which answers with what it logged. Returns the result of logData when it
// logged, 0 when nothing was logged; *waiting is set to whether a LOG still waits.
int serveLogRequest(Program& p, bool* waiting = nullptr, bool remote = false);

// What LOG does after a reading is logged (`logged`: logData's result): in a defined session the
// next coupon is picked, and after the board's last NEXT BOARD's question comes up.
void advanceAfterLog(Program& p, int logged);

// Ends a waiting LOG without logging (its session is closing, the program ending).
void dropLogRequest(Program& p);

}  // namespace kelvaro
