#include "program/acquisition.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "instrument/cal_table.h"
#include "measure/filter.h"
#include "measure/sweep.h"
#include "program/accessors.h"
#include "program/display.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/results.h"
#include "program/stopwatch.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr Rgb kLiveTraceColour = makeColor(113, 233, 70);
constexpr double kSnapLimit = 300.0;    // Ohm: cursors do not snap onto an open

void setBothCursorModes(UiModel& ui, CursorMode mode)
{
    for (int c : {1, 2}) ui.setCursorMode(PANEL, PANEL_WAVEFORM, c, mode);
}

// The index just before the first sample, from `from` on, whose x is not below at; -1 when
// the record has no such sample or the first one is at index 0.
int indexBefore(const Record& x, double at, int from)
{
    int i = from < 0 ? 0 : from;
    while (i < kRecordLength && x[static_cast<size_t>(i)] < at) ++i;
    return i < kRecordLength ? i - 1 : -1;
}

}  // namespace

int checkWaveform(Program& p, int result)
{
    if (result != -1 && result != -2) return 1;
    // Only the first fatal error is shown. A read refused because the program is already
    // ending (an earlier failure, or the operator asked to exit) shows nothing either.
    if (p.ending.isEnding() || !p.ending.begin(kExitFatal)) return 1;
    if (result == -1) p.desktop.messagePopup("Error #3011", "Test system failed to initialized.");
    else p.desktop.messagePopup("Error #3012", "Kelvaro received incomplete waveform data from test system.");
    p.ui.quitUserInterface(kExitFatal);
    return 1;
}

int updateWaveform(Program& p)
{
    const MaskState& m = p.state.mask;
    const Trace& w = p.state.wfm;
    if (getSnap(p.ui) == 1) {
        const int i1 = indexBefore(w.wfmDataX, m.zTrace50, 0);
        const int i2 = i1 < 0 ? -1 : indexBefore(w.wfmDataX, m.zTrace70, i1);
        if (i1 >= 0 && i2 >= 0 && w.wfmDataCombined[0][static_cast<size_t>(i1)] <= kSnapLimit &&
            w.wfmDataCombined[0][static_cast<size_t>(i2)] <= kSnapLimit) {
            p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, p.state.plots.livePlot, i1);
            p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, p.state.plots.livePlot, i2);
        }
    }

    const CursorPoint c1 = p.ui.getCursor(PANEL, PANEL_WAVEFORM, 1);
    const CursorPoint c2 = p.ui.getCursor(PANEL, PANEL_WAVEFORM, 2);
    char text[96];
    std::snprintf(text, sizeof text, "%3.3f in  |  %3.3f Ohm", c1.x, c1.y);
    p.ui.setText(PANEL, PANEL_CURSOR1, text);
    std::snprintf(text, sizeof text, "%3.3f in  |  %3.3f Ohm", c2.x, c2.y);
    p.ui.setText(PANEL, PANEL_CURSOR2, text);
    std::snprintf(text, sizeof text, "%3.3f in (roundtrip)", std::fabs(c2.x - c1.x));
    p.ui.setText(PANEL, PANEL_DISTANCE, text);
    return 1;
}

namespace {

// The settings a reading is acquired under, read from the panel once where the acquisition
// begins; settingsChanges is the settings' count read there.
ReadingSettings readSettings(Program& p, long settingsChanges)
{
    const SettingsState& set = p.state.settings;
    ReadingSettings r;
    r.channel = checkedChannel(p.ui);
    r.differential = r.channel == kChanDiff;
    r.lower = getLimitMin(p.ui);
    r.upper = getLimitMax(p.ui);
    r.windowStart = getXStart(p.ui);
    r.windowEnd = getXEnd(p.ui);
    r.couponStart = getCouponStart(p.ui);
    r.couponEnd = getCouponEnd(p.ui);
    r.zero = set.xZero;
    r.dielectric = set.dielK;
    r.averaging = getAcqNum(p.ui);
    r.filterOn = getFilter(p.ui) == 1;
    r.filterWidthPs = getFilterWidth(p.ui);
    r.calKind = getExtCal(p.ui) == 1 ? CalKind::External : CalKind::Internal;
    copyLastCalibration(p.results, r.calIso);
    copyRecordsInForce(p.results, r.calKind == CalKind::External, r.differential, r.calibrationId, r.verificationId);
    r.settingsChanges = settingsChanges;
    return r;
}

}  // namespace

int acquire(Program& p, int update)
{
    State& s = p.state;
    Trace& w = s.wfm;
    Instrument& in = p.instrument;
    const long begun = s.timer.acquisitionsBegun.fetch_add(1) + 1;
    // The settings are read here, once: the reading is of those in force now.
    const long settingsChanges = s.timer.settingsChanges.load();
    {
        const ReadingSettings settings = readSettings(p, settingsChanges);
        const std::lock_guard lock(p.displayed.mutex);
        p.displayed.acquiring = settings;
    }
    setLED(p.ui, 1);
    startTimer(p.state.timer.stopwatch, p.clock);

    int chan = checkedChannel(p.ui);
    // No channel ticked: measure the differential pair, the program's default channel.
    if (chan != kChanDiff && chan != kChanCh1 && chan != kChanCh2) chan = kChanDiff;
    const int averages = getAcqNum(p.ui);
    const Sweep sweep{s.settings.dielK, s.settings.xStart, s.settings.xEnd, s.settings.xZero, s.settings.yUnits};
    const int filter = getFilter(p.ui) == 1 ? 1 : 0;
    const int filterWidth = s.settings.filterWidth;

    const bool differential = chan == kChanDiff;
    int pair = 7, sampler = chan;
    if (differential) {
        pair = 2;
    } else if (in.cal.channels == 2) {
        pair = 2;
        sampler = chan == kChanCh1 ? 4 : 5;
    }

    if (differential) {
        const int even = 4, odd = 5;
        checkWaveform(p, acquireData(in, sweep, pair, even, averages, w));
        w.wfmDataCombined[2] = w.wfmDataAvg;
        checkWaveform(p, acquireData(in, sweep, pair, odd, averages, w));
        w.wfmDataCombined[1] = w.wfmDataAvg;
        sumDifferential(w);
    } else {
        checkWaveform(p, acquireData(in, sweep, pair, sampler, averages, w));
        w.wfmDataCombined[0] = w.wfmDataAvg;
    }
    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "DATA ONLY", 0);

    applyFilter(w, filterSamples(filter, filterWidth, tickSeconds(in.cal), w.increment));

    if (update == 1) {
        if (s.plots.storedPlot == 0) {
            if (s.settings.ymax > s.settings.ymin) {
                p.ui.setXAxis(PANEL, PANEL_WAVEFORM, AxisScaling::Autoscale, 0.0, 0.0);
                setGraphYAxis(p.ui, p.state.settings, p.state.plots);
            } else {
                p.desktop.messagePopup("Error #3031", "Invalid waveform received from device.");
            }
        }
        if (s.plots.livePlot != 0) {
            setBothCursorModes(p.ui, CursorMode::FreeForm);
            p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, s.plots.livePlot);
            s.plots.livePlot = 0;
        }
        s.plots.livePlot =
            p.ui.plotXY(PANEL, PANEL_WAVEFORM, w.wfmDataX, w.wfmDataCombined[0], kLiveTraceColour, LineWidth::Thick);
    }

    p.clock.wait(0.1);
    setBothCursorModes(p.ui, CursorMode::SnapToPoint);

    // The reading's time: the clock read once, for its stamps, its log line and its record.
    const LocalDateTime at = p.clock.localDateTime();
    {
        const std::lock_guard lock(p.displayed.mutex);
        p.displayed.acquiredAt = at;
    }
    setTimestamp(p, at);
    updateWaveform(p);
    // A reading of the settings in force, begun after the box was held, is shown again.
    endHoldIfJudged(p, begun, settingsChanges);
    testMask(p);
    setOverlay(p);

    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, differential ? "ACQ DIFF" : "ACQ S/E", 0);
    s.timer.acquiredUnder.store(settingsChanges);
    s.timer.acquisitionsDone.fetch_add(1);
    setLED(p.ui, 0);
    return 1;
}

}  // namespace kelvaro
