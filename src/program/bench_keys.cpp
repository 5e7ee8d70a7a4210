#include "program/bench_keys.h"

#include "program/program.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/timer_protocol.h"
#include "program/void_reading.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// Whether the operator could press the main panel's control now: shown, not dimmed, and the
// panel not under the session panel.
bool canPress(const UiModel& ui, int control)
{
    return !ui.isPanelDimmed(PANEL) && ui.isVisible(PANEL, control) && !ui.isDimmed(PANEL, control);
}

// A key does what a click on its button does, and nothing while the button could not be clicked.
void pressWithKey(Program& p, CallbackId id, int control)
{
    p.ui.setMenuHandler(id, [&p, control](int, int, int) {
        if (canPress(p.ui, control)) p.ui.commit(PANEL, control);
    });
}

// NEXT BOARD: the ID asked first, so a cancel or a refused ID leaves the board open. The
// close and the start wait for a running tick, as END SESSION and Start Session do; a start
// that fails leaves the session panel up, which keeps the timer suspended as FULL LOG does.
void pressNextBoard(Program& p)
{
    const std::optional<std::string> board = askNextBoard(p);
    if (!board) return;
    int started = 0;
    apartFromTick(p, [&] { started = nextBoard(p, *board); });
    if (started == 1) channelRequest(p.state.timer);   // coupon 1 applied: its channel calibrated first
    else if (p.ui.isPanelVisible(SESSION)) p.timer.suspend();
}

}  // namespace

void registerBenchKeys(Program& p)
{
    pressWithKey(p, CallbackId::onMenuAcquire, PANEL_ACQUIRE);
    pressWithKey(p, CallbackId::onMenuLog, PANEL_LOGDATA);
    pressWithKey(p, CallbackId::onMenuEndSession, PANEL_ENDSESSION);
    pressWithKey(p, CallbackId::onMenuNextBoard, PANEL_NEXTBOARD);

    // The next coupon in the list, wrapping round, as a pick in the list; only while the list
    // could be picked.
    p.ui.setMenuHandler(CallbackId::onNextCoupon, [&p](int, int, int) {
        if (canPress(p.ui, PANEL_COUPONS)) pickNextCoupon(p, false);
    });
    p.ui.setMenuHandler(CallbackId::onVoidReading, [&p](int, int, int) {
        if (!p.ui.isPanelDimmed(PANEL)) voidLastReading(p);
    });
    p.ui.setControlHandler(CallbackId::onNextBoard, [&p](int, int, UiEvent event) {
        if (event == UiEvent::Commit) pressNextBoard(p);
        return 0;
    });
    p.ui.setControlHandler(CallbackId::onSaveDefinitions, [&p](int, int, UiEvent event) {
        if (event == UiEvent::Commit) saveDefinitions(p);
        return 0;
    });
}

}  // namespace kelvaro
