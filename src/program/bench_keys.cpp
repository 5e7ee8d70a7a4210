#include "program/bench_keys.h"

#include "program/program.h"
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

}  // namespace

void registerBenchKeys(Program& p)
{
    pressWithKey(p, CallbackId::onMenuAcquire, PANEL_ACQUIRE);
    pressWithKey(p, CallbackId::onMenuLog, PANEL_LOGDATA);
    pressWithKey(p, CallbackId::onMenuEndSession, PANEL_ENDSESSION);
    pressWithKey(p, CallbackId::onMenuNextBoard, PANEL_NEXTBOARD);

    p.ui.setMenuHandler(CallbackId::onNextCoupon, [](int, int, int) {});
    p.ui.setMenuHandler(CallbackId::onVoidReading, [](int, int, int) {});
    p.ui.setControlHandler(CallbackId::onNextBoard, [](int, int, UiEvent) { return 0; });
    p.ui.setControlHandler(CallbackId::onSaveDefinitions, [](int, int, UiEvent) { return 0; });
}

}  // namespace kelvaro
