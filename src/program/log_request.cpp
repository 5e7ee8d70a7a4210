#include "program/log_request.h"

#include <algorithm>
#include <string>

#include "files/session_text.h"
#include "program/log_reading.h"
#include "program/messages.h"
#include "program/operator_badge.h"
#include "program/program.h"
#include "program/session_panel.h"
#include "program/timer_protocol.h"
#include "program/traceability.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

void showWaiting(Program& p, bool waiting)
{
    p.state.session.logWait.pending = waiting;
    // LOG is usable again only while a session runs.
    p.ui.setDimmed(PANEL, PANEL_LOGDATA, waiting || p.state.session.active == SessionKind::None);
    p.ui.setBusyCursor(PANEL, waiting);
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Whether the quick session's serial is to be logged: refused when it cannot be, asked about
// when empty or logged before.
int checkSerial(Program& p, const std::string& serial)
{
    SessionState& s = p.state.session;
    int verdict = 1;
    if (const std::optional<SerialRefusal> refusal = serialRefusal(serial)) {
        refuseSerialAloud(p, *refusal);
        verdict = -6;
    } else if (isBlank(serial) && s.serialRefused && p.desktop.standingIn()) {
        // A script sent a serial that was refused: nobody is there to ask whether to log
        // without one.
        writeMessage(p, 2117, "Serial / ID was refused: nothing logged.", kMessageLog);
        verdict = -7;
    } else if (isBlank(serial) && p.state.prefs.emptySerialRefused) {
        writeMessage(p, 2117, "Serial / ID is empty: nothing logged.", kMessageLog);
        verdict = -7;
    } else if (isBlank(serial)) {
        verdict = p.desktop.confirmPopup("Empty Serial / ID", "The Serial / ID is empty.\n\nLog this reading without one?",
                                         true) == 1 ? 1 : 0;
    } else if (s.serialsLogged.contains(serial)) {
        verdict = p.desktop.confirmPopup("Serial / ID Already Logged",
                                         "\"" + serial + "\" was logged before in this session.\n\nLog it again?",
                                         true) == 1 ? 1 : 0;
    }
    if (verdict == 1) {
        s.serialRefused = false;
        p.ui.setHint(PANEL, PANEL_SERIAL, "");
    }
    // Logged or not, the next scan replaces this serial instead of adding to it.
    p.ui.setActiveControl(PANEL, PANEL_SERIAL, true);
    return verdict;
}

// Logs at once when the reading on display will do, else waits for one; a quick session's
// serial is the one given.
int startLog(Program& p, std::optional<std::string> serial)
{
    LogWait& w = p.state.session.logWait;
    if (w.pending) return 0;
    if (logLockedOut(p, true)) return -10;
    w.after = p.state.prefs.logFreshAcquisition ? p.state.timer.acquisitionsBegun.load() : -1;
    w.remote = false;   // a remote LOG marks itself once it has pressed the button
    w.serial = std::move(serial);
    if (readingReady(p.state.timer, w.after)) {
        int result = 0;
        apartFromTick(p, [&] { result = logData(p); });
        advanceAfterLog(p, result);
        return result;
    }
    showWaiting(p, true);
    acquireRequest(p.state.timer, p.ui);   // with automatic acquisition off, the reading must be asked for
    return 0;
}

}  // namespace

// After a reading logged in a defined session, the next coupon not yet logged is picked,
// when the preference asks for it. With every coupon logged the pick stays and the board is
// done: NEXT BOARD asks for the next board's ID at once, so one scan starts it (Cancel keeps
// this board). Not for a remote LOG, whose script decides what comes next.
void advanceAfterLog(Program& p, int logged)
{
    const SessionState& s = p.state.session;
    if (logged != 1 || s.active != SessionKind::Defined || !p.state.prefs.autoAdvance) return;
    if (pickNextCoupon(p, true) == 1 || p.desktop.standingIn()) return;
    const int items = std::min(p.ui.listCount(PANEL, PANEL_COUPONS), kCouponCount);
    for (int item = 0; item < items; ++item)
        if (s.couponLogged[s.couponOfItem[item]] == 0) return;
    showBoardDone(p);
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
}

std::optional<SerialRefusal> fieldRefusal(const char* what, std::string_view text)
{
    if (auto m = lengthProblem(what, text, kMaxSessionText))
        return SerialRefusal{*m, "Refused (over " + std::to_string(kMaxSessionText) + " characters): scan again"};
    if (auto m = logTextProblem(what, text))
        return SerialRefusal{*m, text.find('"') != std::string_view::npos ? "Refused (a double quote): scan again"
                                                                          : "Refused (a control character): scan again"};
    if (auto m = utf8Problem(what, text)) return SerialRefusal{*m, "Refused (not UTF-8): scan again"};
    if (auto m = formulaProblem(what, text)) return SerialRefusal{*m, "Refused (begins with = or @): scan again"};
    return std::nullopt;
}

std::optional<SerialRefusal> serialRefusal(std::string_view serial) { return fieldRefusal("Serial / ID", serial); }

void refuseSerialAloud(Program& p, const SerialRefusal& refusal)
{
    writeMessage(p, 2116, refusal.message, kMessageLog);
    refuseSerial(p, refusal);
    p.desktop.beep();
}

void refuseSerial(Program& p, const SerialRefusal& refusal)
{
    p.state.session.serialRefused = true;
    p.ui.setText(PANEL, PANEL_SERIAL, "");
    p.ui.setHint(PANEL, PANEL_SERIAL, refusal.hint);
}

int pressLog(Program& p)
{
    const SessionState& s = p.state.session;
    // Refused before the serial is asked about: nothing would be logged under it.
    if (s.active == SessionKind::Quick && !s.logWait.pending && logLockedOut(p, true)) return -10;
    if (s.active != SessionKind::None && !s.logWait.pending)
        if (const int who = operatorForLog(p); who != 1) return who;
    if (s.active != SessionKind::Quick || s.logWait.pending) return requestLog(p);
    const std::string serial = p.ui.getText(PANEL, PANEL_SERIAL);   // taken whole, now
    if (const int checked = checkSerial(p, serial); checked != 1) return checked;
    return startLog(p, serial);
}

int enterSerial(Program& p)
{
    const LogWait& w = p.state.session.logWait;
    if (!w.pending) {
        p.ui.commit(PANEL, PANEL_LOGDATA);   // as a click on LOG
        return 0;
    }
    const std::string scanned = p.ui.getText(PANEL, PANEL_SERIAL);
    const std::string waiting = w.serial.value_or("");
    std::string text = "Still logging " + (waiting.empty() ? std::string("[none]") : waiting);
    // The same code scanned twice (a double trigger) is logged once: nothing to scan again.
    if (scanned != waiting) text += ": scan " + (isBlank(scanned) ? std::string() : scanned + " ") + "again";
    writeMessage(p, 2118, text, kMessageLog);
    p.desktop.beep();
    p.ui.setActiveControl(PANEL, PANEL_SERIAL, true);
    return -8;
}

bool readingReady(const TimerState& t, long after)
{
    if (t.acquiredUnder.load() != t.settingsChanges.load()) return false;
    // Acquisitions never overlap: one completed beyond those begun at the click began after it.
    return after < 0 || t.acquisitionsDone.load() > after;
}

int requestLog(Program& p)
{
    std::optional<std::string> serial;
    if (p.state.session.active == SessionKind::Quick) serial = p.ui.getText(PANEL, PANEL_SERIAL);
    return startLog(p, std::move(serial));
}

int serveLogRequest(Program& p, bool* waiting, bool remote)
{
    LogWait& w = p.state.session.logWait;
    int result = 0;
    // A wait lives only inside its session: closing the session drops it.
    if (w.pending && w.remote == remote && readingReady(p.state.timer, w.after)) {
        apartFromTick(p, [&] {
            // The settings may have changed since the tick ended; then wait on.
            if (readingReady(p.state.timer, w.after)) {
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
