#include "program/hands_free.h"

#include <mutex>
#include <optional>
#include <string>

#include "program/accessors.h"
#include "program/log_reading.h"
#include "program/log_request.h"
#include "program/program.h"
#include "program/timer_protocol.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// The line says the phase; written only when it changes, so a tick allocates nothing for it.
void showPhase(Program& p, HandsFreeState& h)
{
    const HandsFreePhase now = h.touch.phase();
    if (now == h.shown) return;
    h.shown = now;
    p.ui.setText(PANEL, PANEL_HANDSFREE, HandsFree::phaseText(now));
}

// Back to back: the next acquisition at once, where the timer ticks by itself.
void nextAcquisition(Program& p)
{
    if (p.timer.isPeriodic()) p.timer.triggerTick();
}

}  // namespace

void setHandsFree(Program& p, bool on)
{
    HandsFreeState& h = p.state.handsFree;
    apartFromTick(p, [&] {
        h.on.store(on);
        h.touch.setTolerance(p.state.prefs.handsFreeTolerance);
        h.touch.reset();
        h.due.store(-1);
        h.armed.store(false);
        h.shown = h.touch.phase();
        p.ui.setText(PANEL, PANEL_HANDSFREE, HandsFree::phaseText(h.shown));
    });
    p.ui.setMenuChecked(MENUBAR_SESSION_HANDSFREE, on);
    p.ui.setVisible(PANEL, PANEL_HANDSFREE, on);
    if (on) nextAcquisition(p);
}

bool handsFreeOn(const Program& p)
{
    return p.state.handsFree.on.load();
}

bool handsFreeAcquires(const Program& p)
{
    const HandsFreeState& h = p.state.handsFree;
    return h.on.load() && h.due.load() < 0;
}

void handsFreeAfterAcquisition(Program& p)
{
    HandsFreeState& h = p.state.handsFree;
    if (!h.on.load() || h.due.load() >= 0) return;
    const TimerState& t = p.state.timer;
    // A reading of settings no longer in force (a coupon just picked) says nothing of this
    // touch; nor does it end one, so the probe still on the last coupon does not log again.
    if (t.acquiredUnder.load() == t.settingsChanges.load()) {
        Validity validity;
        double average;
        {
            const std::lock_guard lock(p.displayed.mutex);
            validity = p.displayed.reading.judgement.validity;
            average = p.displayed.reading.verdict.average;
        }
        const SessionKind session = p.state.session.active;
        const bool ready = session == SessionKind::Defined || (session == SessionKind::Quick && h.armed.load());
        if (h.touch.judged(validity, average, ready)) h.due.store(t.acquisitionsDone.load());
        showPhase(p, h);
    }
    if (h.due.load() < 0) nextAcquisition(p);
}

bool handsFreeLogWaits(const Program& p)
{
    return p.state.handsFree.due.load() >= 0;
}

int serveHandsFree(Program& p)
{
    HandsFreeState& h = p.state.handsFree;
    if (h.due.load() < 0 || p.ending.isEnding()) return 0;
    int result = 0;
    bool failed = false;
    apartFromTick(p, [&] {
        const long due = h.due.exchange(-1);
        SessionState& s = p.state.session;
        // Switched off, the session closed, or a LOG of the operator's own waiting: this touch
        // logs nothing more.
        if (due < 0 || !h.on.load() || s.active == SessionKind::None || s.logWait.pending) {
            if (due >= 0) h.touch.logged();
            showPhase(p, h);
            return;
        }
        if (s.active == SessionKind::Quick) {
            const std::string serial = getSerial(p.ui);
            if (const std::optional<SerialRefusal> refusal = serialRefusal(serial)) {
                refuseSerialAloud(p, *refusal);
                result = -6;
            } else {
                s.logWait.serial = serial;
                result = logData(p);
            }
        } else {
            result = logData(p);
        }
        // Logged or not, this touch is done: a write that fails is not tried again on every
        // acquisition, and the operator, told why, lifts the probe and touches again.
        h.touch.logged();
        if (result == 1) {
            h.armed.store(false);
            h.logged.store(due);
            failed = !p.displayed.latest().passed();
        }
        showPhase(p, h);
    });
    advanceAfterLog(p, result);
    if (result == 1) {
        p.desktop.beep();
        if (failed) p.desktop.beep();   // a FAIL sounds twice
    }
    if (h.on.load()) nextAcquisition(p);
    return result;
}

int armHandsFree(Program& p)
{
    HandsFreeState& h = p.state.handsFree;
    const std::string serial = getSerial(p.ui);
    if (const std::optional<SerialRefusal> refusal = serialRefusal(serial)) {
        refuseSerialAloud(p, *refusal);
        h.armed.store(false);
        return -6;
    }
    h.armed.store(serial.find_first_not_of(" \t") != std::string::npos);
    // The next scan replaces this serial instead of adding to it.
    p.ui.setActiveControl(PANEL, PANEL_SERIAL, true);
    return 0;
}

}  // namespace kelvaro
