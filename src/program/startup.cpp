#include "program/startup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/version.h"
#include "files/work_dir.h"
#include "instrument/byte_link.h"
#include "instrument/calibration.h"
#include "instrument/model.h"
#include "instrument/protocol.h"
#include "instrument/usb_serial.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/calibrate.h"
#include "program/directories.h"
#include "program/display.h"
#include "program/exports.h"
#include "program/model_defaults.h"
#include "program/pass_mask.h"
#include "program/operator_badge.h"
#include "program/preferences.h"
#include "program/program.h"
#include "program/results.h"
#include "program/report.h"
#include "program/session.h"
#include "program/settings_file.h"
#include "program/stopwatch.h"
#include "program/hands_free.h"
#include "program/timer_protocol.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr double kCalMaxAge = 30.0;    // s: older calibrations are renewed when due

}  // namespace

int loadInterface(Program& p)
{
    UiHandles& h = p.state.ui;
    h.panelHandle = p.ui.loadPanel(PANEL);
    p.ui.displayPanel(h.panelHandle);
    h.sessionHandle = p.ui.loadPanel(SESSION);
    h.menuHandle = p.ui.loadMenuBar(h.panelHandle);
    h.rightHandle = RIGHT;
    h.bottomHandle = BOTTOM;
    const PanelSize size = p.ui.panelSize(PANEL);
    h.windowWidth = size.width;
    h.windowHeight = size.height;
    // The verdict and the coupon list take their size for the panel's height.
    updateWindowSize(p);
    showMeasuring(p);
    return 1;
}

int startInstrument(Program& p)
{
    State& s = p.state;
    startTimer(p.state.timer.stopwatch, p.clock);
    if (openUsbLink(p.instrument) == -1) {
        p.ending.begin(kExitFatal);
        // The link's reason, when it has one, follows as a paragraph of its own.
        std::string text = "Could not initialize the RIR Ezidozev.";
        if (const std::string why = p.instrument.byteLink.openError(); !why.empty()) text += "\n\n" + why + ".";
        p.desktop.messagePopup("Error #1001", text);
        return -1;
    }
    checkDirs(p.workDir);
    removeStaleTemporaries(p.workDir);
    loadPreferences(p);
    showOperator(p);
    openResults(p);
    traceAtStart(p);
    initDevice(p.instrument);
    countChannels(p.instrument);
    scaleTimebase(p.instrument);
    scaleRiseTime(p.ui, p.state.settings, p.instrument.cal.channels);

    // First calibration of the differential pair: the even sampler sets the edge delay.
    selectChannel(p.instrument, 2, 4);
    settle(p.instrument, 1.0);
    const int r1 = calibrateSampler(p.instrument, kCoaxSet, 1, -1);
    selectChannel(p.instrument, 2, 5);
    settle(p.instrument, 1.0);
    const int r2 = calibrateSampler(p.instrument, kTwinaxSet, 0, -1);

    p.ui.setText(PANEL, PANEL_VERSION, productTitle() + " / " + p.instrument.cal.model);

    p.ui.appendText(PANEL, PANEL_MESSAGE, r1 == 1 && r2 == 1 ? "DONE!\n" : "FAILED!\n");
    storeCalibration(p, false, kChanDiff, r1 == 1 && r2 == 1);
    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "INIT: ", 0);

    s.settings.ymax = 250.0;
    s.settings.ymin = 0.0;
    acquire(p, 0);
    // A record that could not be read ends the program: nothing more is asked of the instrument.
    if (p.ending.isEnding()) return 1;
    // Without a settings file the panel's values stand: the mask is drawn for them here, as
    // loading a file does for its own. The dielectric field shows the value in use.
    const int loaded = loadSettings(p, 1);
    if (loaded != 1) {
        refreshMask(p, 1);
        p.ui.setDouble(PANEL, PANEL_DIEL, s.settings.dielK);
    }
    // Exit writes back what is in force now, unless a "user.ini" is there that could not be read.
    const bool unreadable = (loaded == -1 || loaded == -3) && std::filesystem::exists(p.workDir / "user.ini");
    s.settings.loaded = unreadable ? 0 : 1;
    acquire(p, 1);
    if (p.ending.isEnding()) return 1;

    p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, s.plots.livePlot, 333);
    p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, s.plots.livePlot, 667);
    updateWaveform(p);
    return 1;
}

void startAcqTimer(Program& p, AsyncTimer::Mode mode)
{
    p.timer.start(1.0, [&p] { onAsyncTimer(p); }, mode, &p.clock);
    if (p.state.prefs.handsFree) setHandsFree(p, true);
}

int onAsyncTimer(Program& p)
{
    TimerState& t = p.state.timer;
    if (p.ending.isEnding() || p.ui.quitRequested()) return 1;
    // LOG stays usable while the tick runs: its callback waits for the tick instead, so a
    // click during an acquisition (most of each second) is not lost.
    t.timerLock.store(1);
    noticeRecordsStored(p);

    // A recalibration asked for, or one that is due: older than 30 s when an acquisition may follow.
    const CalRequest cal = t.calRequest.load();
    const bool due = (cal == CalRequest::WhenStale || getAutoAcq(p.ui) == 1) && checkCalTime(p.instrument) > kCalMaxAge;
    if (cal == CalRequest::Silent || cal == CalRequest::Reported || due) {
        calibrate(p, cal == CalRequest::Reported ? 1 : 0);
        setCalTime(p.instrument);
        t.calRequest.store(CalRequest::None);
        settle(p.instrument, 0.5);
    } else {
        t.calRequest.store(CalRequest::None);
    }

    // Hands free acquires back to back, and nothing while a settled reading waits to be logged.
    const bool handsFree = handsFreeOn(p);
    if (handsFree ? handsFreeAcquires(p) : getAutoAcq(p.ui) == 1 || t.asyncAcqCount.load() == 1) {
        acquire(p, 1);
        t.asyncAcqCount.store(0);
        if (handsFree) handsFreeAfterAcquisition(p);
    } else if (t.asyncAcqCount.load() > 1) {
        t.asyncAcqCount.fetch_sub(1);
    }
    // The clock alone turns the status line amber or red.
    showTraceStatus(p);

    t.timerLock.store(0);
    return 1;
}

int exitProgram(Program& p)
{
    if (p.ui.quitRequested()) return 1;   // already on its way out
    p.ending.begin(0);
    p.timer.suspend();
    // From here on a popup the tick asks for is answered at once, unseen.
    p.desktop.shutDown();
    if (p.desktop.answeringOtherThread()) {
        // Called from inside a popup the tick asked for (a signal arrived while it was up): the
        // tick waits for that popup and cannot move before this returns, so it is not waited for.
    } else if (p.desktop.showingPopup()) {
        // From inside a popup of the GUI thread's own work (start-up, a callback), which holds
        // the busy LED itself: only a tick running beside it is waited for.
        p.timer.waitIdle();
    } else {
        waitForTick(p);
    }

    int status = p.ending.status.load();
    // A running session is closed first, so that its report is made. The window is closing: a
    // report that could not be written is said on standard error, and the exit is a failure.
    const int closed = p.state.session.active != SessionKind::None ? closeSession(p) : 1;
    if (closed == -1 || closed == -2) {
        const SessionState& s = p.state.session;
        std::fprintf(stderr, "kelvaro: %s The session in %s was closed without its report; "
                     "kelvaro --report \"%s\" makes it.\n",
                     reportFailure(closed).c_str(), inWorkDir(p.workDir, s.sessionDir).c_str(), inWorkDir(p.workDir, s.logPath).c_str());
        status = kExitFatal;
    }

    // Settings that start-up never got as far as loading are not the operator's: the file stays.
    if (p.state.settings.loaded == 1) {
        const int saved = saveSettings(p, 1);
        if (saved != 1) {
            // The window is closing: its message log is seen no more.
            std::fprintf(stderr, "kelvaro: %s The settings were not saved to %s.\n", saveFailure(saved).c_str(),
                         (p.workDir / "user.ini").string().c_str());
            status = kExitFatal;
        }
    }
    p.ui.quitUserInterface(status);
    return 1;
}

}  // namespace kelvaro
