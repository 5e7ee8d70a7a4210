#include "program/log_request.h"

#include <algorithm>
#include <string>

#include "program/log_reading.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/session_panel.h"
#include "program/timer_protocol.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

void showWaiting(Program& p, bool waiting)
{
    p.state.session.logWait.pending = waiting;
    // LOG is usable again only while a session runs.
    p.ui.setDimmed(PANEL, PANEL_LOGDATA, waiting || p.state.session.isActiveFile == 0);
    p.ui.setBusyCursor(PANEL, waiting);
}

// After a reading logged in a defined session, the next coupon not yet logged is picked,
// when the preference asks for it. With every coupon logged the pick stays and the board is
// done: NEXT BOARD asks for the next board's ID at once, so one scan starts it (Cancel keeps
// this board). Not for a remote LOG, whose script decides what comes next.
void advanceAfterLog(Program& p, int logged)
{
    const SessionState& s = p.state.session;
    if (logged != 1 || s.isActiveFile != 2 || !p.state.prefs.autoAdvance) return;
    if (pickNextCoupon(p, true) == 1 || p.desktop.standingIn()) return;
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    for (int item = 0; item < items; ++item)
        if (s.couponLogged[s.couponOfItem[item]] == 0) return;
    showBoardDone(p);
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Whether the quick session's serial is to be logged: asked about when empty or logged before.
int checkSerial(Program& p)
{
    const std::string serial = p.ui.getText(PANEL, PANEL_SERIAL);
    int verdict = 1;
    if (isBlank(serial) && p.state.prefs.emptySerialRefused) {
        writeMessage(p, 2117, "Serial / ID is empty: nothing logged.", kMessageLog);
        verdict = -7;
    } else if (isBlank(serial)) {
        verdict = p.desktop.confirmPopup("Empty Serial / ID", "The Serial / ID is empty.\n\nLog this reading without one?",
                                         true) == 1 ? 1 : 0;
    } else if (p.state.session.serialsLogged.contains(serial)) {
        verdict = p.desktop.confirmPopup("Serial / ID Already Logged",
                                         "\"" + serial + "\" was logged before in this session.\n\nLog it again?",
                                         true) == 1 ? 1 : 0;
    }
    // Logged or not, the next scan replaces this serial instead of adding to it.
    p.ui.setActiveControl(PANEL, PANEL_SERIAL, true);
    return verdict;
}

}  // namespace

int pressLog(Program& p)
{
    if (p.state.session.isActiveFile == 1 && !p.state.session.logWait.pending) {
        if (const int serial = checkSerial(p); serial != 1) return serial;
    }
    return requestLog(p);
}

bool readingReady(const Program& p, long after)
{
    const TimerState& t = p.state.timer;
    if (t.acquiredUnder.load() != t.settingsChanges.load()) return false;
    // Acquisitions never overlap: one completed beyond those begun at the click began after it.
    return after < 0 || t.acquisitionsDone.load() > after;
}

int requestLog(Program& p)
{
    LogWait& w = p.state.session.logWait;
    if (w.pending) return 0;
    w.after = p.state.prefs.logFreshAcquisition ? p.state.timer.acquisitionsBegun.load() : -1;
    w.remote = false;   // a remote LOG marks itself once it has pressed the button
    w.serial.reset();
    if (p.state.session.isActiveFile == 1) w.serial = p.ui.getText(PANEL, PANEL_SERIAL);
    if (readingReady(p, w.after)) {
        int result = 0;
        apartFromTick(p, [&] { result = logData(p); });
        advanceAfterLog(p, result);
        return result;
    }
    showWaiting(p, true);
    acquireRequest(p);   // with automatic acquisition off, the reading must be asked for
    return 0;
}

int serveLogRequest(Program& p, bool* waiting, bool remote)
{
    LogWait& w = p.state.session.logWait;
    int result = 0;
    // A wait lives only inside its session: closing the session drops it.
    if (w.pending && w.remote == remote && readingReady(p, w.after)) {
        apartFromTick(p, [&] {
            // The settings may have changed since the tick ended; then wait on.
            if (readingReady(p, w.after)) {
                result = logData(p);
                showWaiting(p, false);
            }
        });
        advanceAfterLog(p, result);
    }
    if (waiting) *waiting = w.pending;
    return result;
}

void dropLogRequest(Program& p)
{
    LogWait& w = p.state.session.logWait;
    if (w.pending) showWaiting(p, false);
    w.remote = false;
    w.serial.reset();
}

}  // namespace kelvaro
