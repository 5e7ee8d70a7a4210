#include "program/callbacks.h"

#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/audit_trail.h"
#include "program/bench_keys.h"
#include "program/display.h"
#include "program/exports.h"
#include "program/external_cal.h"
#include "program/hands_free.h"
#include "program/log_request.h"
#include "program/operator_badge.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/references.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "program/statistics.h"
#include "program/timer_protocol.h"
#include "program/traceability.h"
#include "program/verification.h"
#include "program/waveform_file.h"

namespace kelvaro {

namespace {

void onControl(Program& p, CallbackId id, void (*action)(Program&))
{
    p.ui.setControlHandler(id, [&p, action](int, int, UiEvent event) {
        if (event == UiEvent::Commit) action(p);
        return 0;
    });
}

void onMenu(Program& p, CallbackId id, void (*action)(Program&))
{
    p.ui.setMenuHandler(id, [&p, action](int, int, int) { action(p); });
}

void setChannel(Program& p, int code)
{
    apartFromTick(p, [&] { setChan(p, code); });
    channelRequest(p.state.timer);
}

// A reference operation, the mask redrawn for it, then an acquisition on the new axis.
void setReference(Program& p, int (*operation)(Program&, double), double value)
{
    apartFromTick(p, [&] {
        operation(p, value);
        refreshMask(p, 1);
    });
    settingsChangedRequest(p.state.timer, p.ui);
}

// After an operation that may switch the channel (recalled settings, the defaults): a new
// channel has its pair calibrated before the next acquisition, as a channel item does, since
// the calibration values of the pair used before would read it several percent off until the
// next renewal. Otherwise one acquisition is asked for.
void requestAfterChannelMayChange(Program& p, int channelBefore)
{
    if (checkedChannel(p.ui) != channelBefore) channelRequest(p.state.timer);
    else settingsChangedRequest(p.state.timer, p.ui);
}

// The calibration selection, then a verbose recalibration, which installs the external values
// when those are selected. An external calibration cancelled or failed changed nothing the
// operator chose: the calibration in force is only made again, silently (the measurements
// used the samplers' values), so no "DONE!" follows its message.
void selectCalibration(Program& p, int mode)
{
    int result = 1;
    apartFromTick(p, [&] { result = setExtCal(p, mode); });
    if (result == 1) calibrationRequest(p.state.timer);
    else channelRequest(p.state.timer);
}

}  // namespace

void registerCallbacks(Program& p)
{
    registerBenchKeys(p);
    // After every action, what it changed of what readings depend on goes to the audit trail.
    p.ui.setAfterAction([&p] { auditChanges(p); });
    p.ui.setPanelHandler(CallbackId::onPanel, [&p](int, UiEvent event) {
        if (event == UiEvent::Close) exitProgram(p);
        else if (event == UiEvent::SizeChange) updateWindowSize(p);
        return 0;
    });
    onMenu(p, CallbackId::onExit, [](Program& q) { exitProgram(q); });

    onControl(p, CallbackId::onAcquire, [](Program& q) { acquireRequest(q.state.timer, q.ui); });
    onControl(p, CallbackId::onDebug, [](Program&) {});   // a spare button: does nothing
    onControl(p, CallbackId::onGeneric, [](Program& q) { settingsChangedRequest(q.state.timer, q.ui); });
    onControl(p, CallbackId::onToggleFilter, [](Program& q) {
        setFilter(q.ui, -1);
        settingsChangedRequest(q.state.timer, q.ui);
    });
    // A moved cursor only needs the readouts; with snap on it is put back on the marks, which
    // reads the record the tick writes, so that waits for the tick.
    onControl(p, CallbackId::onWaveform, [](Program& q) {
        if (getSnap(q.ui) == 1) apartFromTick(q, [&] { updateWaveform(q); });
        else updateWaveform(q);
    });
    // The values the acquisition reads (dielectric, filter width), and the window, mask and
    // background, which redraw the plots a running acquisition also draws, wait for the tick.
    onControl(p, CallbackId::onChangeDiel, [](Program& q) {
        apartFromTick(q, [&] { setDiel(q.ui, q.state.settings, -1.0); });
        settingsChangedRequest(q.state.timer, q.ui);
    });
    onControl(p, CallbackId::onChangeFilterWidth, [](Program& q) {
        apartFromTick(q, [&] { setFilterWidth(q.ui, q.state.settings, -1); });
        settingsChangedRequest(q.state.timer, q.ui);
    });
    onControl(p, CallbackId::onChangeWindow, [](Program& q) {
        apartFromTick(q, [&] { setWindow(q); });
        settingsChangedRequest(q.state.timer, q.ui);
    });
    onControl(p, CallbackId::onUpdateMask, [](Program& q) {
        apartFromTick(q, [&] {
            setMask(q);
            refreshMask(q, 1);
            settingsChangedRequest(q.state.timer, q.ui);
        });
    });

    onMenu(p, CallbackId::onSetPlotDark, [](Program& q) { apartFromTick(q, [&] { setBg(q, 0); }); });
    onMenu(p, CallbackId::onSetPlotLight, [](Program& q) { apartFromTick(q, [&] { setBg(q, 1); }); });
    onMenu(p, CallbackId::onZoomLimits, [](Program& q) {
        apartFromTick(q, [&] { setZoomToLimits(q, !q.state.plots.zoomToLimits); });
    });
    onMenu(p, CallbackId::onSetChanDiff, [](Program& q) { setChannel(q, kChanDiff); });
    onMenu(p, CallbackId::onSetChan1P, [](Program& q) { setChannel(q, kChanCh1); });
    onMenu(p, CallbackId::onSetChan2P, [](Program& q) { setChannel(q, kChanCh2); });

    onMenu(p, CallbackId::onSetZero, [](Program& q) { setReference(q, setZero, -1.0); });
    onMenu(p, CallbackId::onResetZero, [](Program& q) { setReference(q, setZero, 0.0); });
    onMenu(p, CallbackId::onFindCoupon, [](Program& q) { setReference(q, setCouponOpen, -1.0); });
    onMenu(p, CallbackId::onResetCoupon, [](Program& q) { setReference(q, setCouponOpen, 0.0); });
    onMenu(p, CallbackId::onIntCal, [](Program& q) { selectCalibration(q, 0); });
    onMenu(p, CallbackId::onExtCal, [](Program& q) { selectCalibration(q, 1); });
    // With external calibration selected the whole dialogue is repeated first.
    onMenu(p, CallbackId::onRecalibrate, [](Program& q) {
        if (getExtCal(q.ui) == 1) selectCalibration(q, 1);
        else calibrationRequest(q.state.timer);
    });

    // Waveform files and exports read the record and the plots a tick writes: they wait for it.
    onMenu(p, CallbackId::onStore, [](Program& q) {
        apartFromTick(q, [&] { storeWaveform(q); });
        acquireRequest(q.state.timer, q.ui);
    });
    onMenu(p, CallbackId::onRecall, [](Program& q) {
        const int channel = checkedChannel(q.ui);
        apartFromTick(q, [&] { recallWaveform(q); });
        requestAfterChannelMayChange(q, channel);
    });
    // Clearing deletes the recalled plot that an acquiring tick checks for: it waits for the tick too.
    onMenu(p, CallbackId::onClear, [](Program& q) {
        apartFromTick(q, [&] { clearWaveform(q); });
        acquireRequest(q.state.timer, q.ui);
    });
    onMenu(p, CallbackId::onCSV, [](Program& q) { apartFromTick(q, [&] { saveCSV(q, ExportTo::AskOperator); }); });
    onMenu(p, CallbackId::onPNG, [](Program& q) { apartFromTick(q, [&] { savePNG(q, ExportTo::AskOperator); }); });
    onMenu(p, CallbackId::onPrint, [](Program& q) { apartFromTick(q, [&] { printWaveform(q); }); });

    // Sessions. A reading's picture and CSV read what the tick writes, and a session's start
    // and close change what it reads: they wait for a running tick.
    onControl(p, CallbackId::onQuickSession, [](Program& q) { apartFromTick(q, [&] { startQuickSession(q); }); });
    // END SESSION asks first (its key too); the question waits outside the tick's way.
    onControl(p, CallbackId::onEndSession, [](Program& q) {
        if (confirmEndSession(q)) apartFromTick(q, [&] { closeSession(q); });
    });
    // A click (or its key) presses LOG; Enter in the serial reaches it also while it waits.
    p.ui.setControlHandler(CallbackId::onLogData, [&p](int, int, UiEvent event) {
        if (event == UiEvent::Commit) pressLog(p);
        if (event == UiEvent::Enter) {
            // Hands free, a scan arms the next touch instead of pressing LOG.
            if (handsFreeOn(p)) armHandsFree(p);
            else enterSerial(p);
        }
        return 0;
    });
    onControl(p, CallbackId::onOperator, [](Program& q) { commitOperator(q); });
    onMenu(p, CallbackId::onHandsFree, [](Program& q) { setHandsFree(q, !handsFreeOn(q)); });
    onControl(p, CallbackId::onViewReport, [](Program& q) { apartFromTick(q, [&] { showReport(q); }); });
    onControl(p, CallbackId::onViewReportPdf, [](Program& q) { apartFromTick(q, [&] { showReportPdf(q); }); });
    onMenu(p, CallbackId::onViewReportPdf, [](Program& q) { apartFromTick(q, [&] { showReportPdf(q); }); });
    // The window reads the store on its own (the store has its lock): no wait for the tick.
    onMenu(p, CallbackId::onStatistics, [](Program& q) {
        if (q.statisticsView) q.statisticsView->open();
    });
    showStatisticsAvailable(p.ui, p.statisticsView != nullptr);
    onControl(p, CallbackId::onLoadCoupon, [](Program& q) {
        apartFromTick(q, [&] { loadCoupon(q); });
        channelRequest(q.state.timer);
    });
    // FULL LOG keeps the timer suspended while the session panel is up: a successful start or
    // Cancel resumes it.
    onControl(p, CallbackId::onAdvancedSession, [](Program& q) {
        q.timer.suspend();
        showSession(q);
    });
    onControl(p, CallbackId::onDefineSession, [](Program& q) { defineSession(q); });
    onControl(p, CallbackId::onStartSession, [](Program& q) {
        // A tick that was running when the panel came up may still be: the start sets the
        // channel and limits it reads.
        waitForTick(q);
        if (startSession(q) != 1) return;
        // The start applied coupon 1, whose channel may be another: as for a coupon pick,
        // that channel is calibrated before the next acquisition.
        channelRequest(q.state.timer);
        q.timer.resume();
    });
    onControl(p, CallbackId::onCancelSession, [](Program& q) {
        cancelSession(q);
        acquireRequest(q.state.timer, q.ui);
        q.timer.resume();
    });

    onMenu(p, CallbackId::onSaveSettings, [](Program& q) { apartFromTick(q, [&] { saveSettings(q, 0); }); });
    onMenu(p, CallbackId::onLoadSettings, [](Program& q) {
        apartFromTick(q, [&] { loadSettings(q, 0); });
        channelRequest(q.state.timer);
    });
    onMenu(p, CallbackId::onResetSettings, [](Program& q) {
        if (!confirmResetDuringSession(q)) return;
        const int channel = checkedChannel(q.ui);
        apartFromTick(q, [&] {
            resetSettings(q);
            refreshMask(q, 1);
        });
        requestAfterChannelMayChange(q, channel);
    });

    // The bench verified on its reference loads; a probe or cable change makes that due at once.
    onMenu(p, CallbackId::onVerifyStandard, [](Program& q) { verifyOnStandard(q); });
    onMenu(p, CallbackId::onProbeChanged, [](Program& q) { probeOrCableChanged(q); });
}

}  // namespace kelvaro
