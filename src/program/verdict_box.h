// The verdict box: the verdict with its reading's figures and, above it in large type, what is
// being measured. When the program changes what a reading is judged against (a LOG that moves
// on to the next coupon, a coupon picked, a session's close putting the operator's setup back),
// the box holds the last reading judged under its own settings until a reading acquired under
// the new ones is judged, and the line above says what comes next. A reading is never shown
// judged against another coupon's limits.
#pragma once

#include <string>

#include "measure/judgement.h"

namespace kelvaro {

class UiModel;
struct Program;
struct VerdictHold;

// The line above the verdict for the live reading: the picked coupon of a defined session; in a
// quick session the channel and limits it judges against ("DIFF 95-105 Ω"); hidden with no
// session.
void showMeasuredName(Program& p);

// After a LOG: the box holds the reading just logged as "DIFF90 FAIL logged" (a quick session's
// serial in the coupon's place) and the line above says what comes next.
void holdLoggedVerdict(Program& p, const std::string& name, const Judgement& j);

// Before a change of what readings are judged against: the box holds the reading it shows,
// named after what was measured ("DIFF90 PASS"), or MEASURING when it names nothing. A box
// held already stays as it is.
void holdVerdict(Program& p);

// While the box holds, what comes next, on the line above: the coupon picked ("Next: DIFF100,
// place the probe") or in a quick session the next serial; nothing with no session.
void showNext(Program& p);
// The board's coupons all logged: NEXT BOARD comes next.
void showBoardDone(Program& p);

bool verdictHeld(const VerdictHold& hold);

// The tick, before the reading of an acquisition is judged: the hold ends when that
// acquisition began after the hold and under the settings in force. `begun` is its number
// among the acquisitions begun, `settingsAtStart` the settings' count it read at its start.
void endHoldIfJudged(Program& p, long begun, long settingsAtStart);

// Ends a hold at once, showing the reading last judged (LOG takes the reading on display).
void releaseVerdict(Program& p);

// The channel and limits a reading is judged against, as the message log says them:
// "Differential, limits 95.000 - 105.000 Ohm".
std::string judgedAgainst(const UiModel& ui);

}  // namespace kelvaro
