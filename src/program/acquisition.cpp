#include "program/acquisition.h"

#include <cmath>
#include <cstdio>

#include "base/numeric.h"
#include "program/program.h"
#include "program/startup.h"
#include "program/stopwatch.h"
#include "instrument/cal_table.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "ui/panel_ids.h"
#include "program/display.h"
#include "program/pass_mask.h"

namespace kelvaro {

namespace {

constexpr Rgb kLiveTraceColour = makeColor(113, 233, 70);
constexpr double kSumLimit = 500.0;     // Ohm: the differential sum is shown up to this
constexpr double kSnapLimit = 300.0;    // Ohm: cursors do not snap onto an open
constexpr int kMinFilter = 3, kMaxFilter = 1000;

void setBothCursorModes(Program& p, CursorMode mode)
{
    for (int c : {1, 2}) p.ui.setCursorMode(PANEL, PANEL_WAVEFORM, c, mode);
}

// The index just before the first sample, from `from` on, whose x is not below at; -1 when
// the record has no such sample or the first one is at index 0.
int indexBefore(const Record& x, double at, int from)
{
    int i = from < 0 ? 0 : from;
    while (i < kRecordLength && x[static_cast<size_t>(i)] < at) ++i;
    return i < kRecordLength ? i - 1 : -1;
}

// A sum that terms are added to and taken from without the rounding of each step piling up:
// the rounding error of every addition is kept apart (two-sum) and added back at the end. A
// box over a flat stretch (a record clamped at 500 Ohm) sums to exactly n times its value, as a
// sum written out term by term does.
struct RunningSum {
    double high = 0.0, low = 0.0;

    void add(double x)
    {
        const double s = high + x;
        const double b = s - high;
        low += (high - (s - b)) + (x - b);
        high = s;
    }
    double value() const { return high + low; }
};

}  // namespace

int checkWaveform(Program& p, int result)
{
    if (result != -1 && result != -2) return 1;
    // Only the first fatal error is shown. A read refused because the program is already
    // ending (an earlier failure, or the operator asked to exit) shows nothing either.
    if (isEnding(p) || !beginEnding(p, kExitFatal)) return 1;
    if (result == -1) p.desktop.messagePopup("Error #3011", "Test system failed to initialized.");
    else p.desktop.messagePopup("Error #3012", "Kelvaro received incomplete waveform data from test system.");
    p.ui.quitUserInterface(kExitFatal);
    return 1;
}

int filterSamples(Program& p, int enable)
{
    if (enable != 1) return kMinFilter;
    // A record not yet acquired has no step; count it as one tick per sample.
    const int increment = p.state.link.increment > 0 ? p.state.link.increment : 1;
    const int perStep = truncToInt(p.state.settings.filterWidth * 1e-12 / tickSeconds(p.state) / increment);
    int n = truncToInt(1.1 * perStep);
    if (n > kMaxFilter) n = kMaxFilter;
    if (n < kMinFilter) n = kMinFilter;
    return n;
}

int applyFilter(Program& p, int enable)
{
    WaveformBuffers& w = p.state.wfm;
    Record& z = w.wfmDataCombined[0];
    auto& pad = w.filterPad;
    Record& out = w.filterOut;
    const int n = filterSamples(p, enable);
    const int left = n % 2 == 1 ? (n - 1) / 2 : n / 2 - 1;
    const int right = n % 2 == 1 ? (n - 1) / 2 : n / 2;

    for (int i = 0; i < kRecordLength; ++i) pad[static_cast<size_t>(i)] = z[static_cast<size_t>(i)];
    for (int i = kRecordLength; i < kRecordLength + n; ++i) pad[static_cast<size_t>(i)] = z[kRecordLength - 1];

    // Both passes are box sums over exactly n terms, kept as running sums: each step adds the
    // term entering the box and takes out the one leaving it, so the cost does not grow with n.
    const auto at = [&pad](int i) { return pad[static_cast<size_t>(i < 0 ? 0 : i)]; };

    // Pass 1, centred; the start of the record repeats its first sample.
    RunningSum sum;
    for (int j = -left; j <= right; ++j) sum.add(at(j));
    for (int i = 0; i < kRecordLength; ++i) {
        out[static_cast<size_t>(i)] = sum.value() / n;
        sum.add(at(i + right + 1));
        sum.add(-at(i - left));
    }
    for (int i = 0; i < kRecordLength; ++i) pad[static_cast<size_t>(i)] = out[static_cast<size_t>(i)];

    // Pass 2, forward; past the end it reads the unfiltered last sample.
    sum = {};
    for (int j = 0; j < n; ++j) sum.add(pad[static_cast<size_t>(j)]);
    for (int i = 0; i < kRecordLength; ++i) {
        out[static_cast<size_t>(i)] = sum.value() / n;
        z[static_cast<size_t>(i)] = out[static_cast<size_t>(i)];
        sum.add(pad[static_cast<size_t>(i + n)]);
        sum.add(-pad[static_cast<size_t>(i)]);
    }
    return 1;
}

int updateWaveform(Program& p)
{
    const MaskState& m = p.state.mask;
    const WaveformBuffers& w = p.state.wfm;
    if (getSnap(p) == 1) {
        const int i1 = indexBefore(w.wfmDataX, m.zTrace50, 0);
        const int i2 = i1 < 0 ? -1 : indexBefore(w.wfmDataX, m.zTrace70, i1);
        if (i1 >= 0 && i2 >= 0 && w.wfmDataCombined[0][static_cast<size_t>(i1)] <= kSnapLimit &&
            w.wfmDataCombined[0][static_cast<size_t>(i2)] <= kSnapLimit) {
            p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, p.state.plots.WfmActive, i1);
            p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, p.state.plots.WfmActive, i2);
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

int acquire(Program& p, int update)
{
    State& s = p.state;
    WaveformBuffers& w = s.wfm;
    s.timer.acquisitionsBegun.fetch_add(1);
    // The settings are read from here on: the reading is of those in force now.
    const long settingsChanges = s.timer.settingsChanges.load();
    setLED(p, 1);
    startTimer(p);

    int chan = getChan(p);
    // No channel ticked: measure the differential pair, the program's default channel.
    if (chan != kChanDiff && chan != kChanCh1 && chan != kChanCh2) chan = kChanDiff;
    const int averages = getAcqNum(p);

    const bool differential = chan == kChanDiff;
    int pair = 7, sampler = chan;
    if (differential) {
        pair = 2;
    } else if (s.cal.channels == 2) {
        pair = 2;
        sampler = chan == kChanCh1 ? 4 : 5;
    }

    if (differential) {
        const int even = 4, odd = 5;
        checkWaveform(p, acquireData(p, pair, even, averages));
        w.wfmDataCombined[2] = w.wfmDataAvg;
        checkWaveform(p, acquireData(p, pair, odd, averages));
        w.wfmDataCombined[1] = w.wfmDataAvg;
        for (int i = 0; i < kRecordLength; ++i) {
            const auto k = static_cast<size_t>(i);
            const double sum = w.wfmDataCombined[2][k] + w.wfmDataCombined[1][k];
            w.wfmDataCombined[0][k] = sum > kSumLimit ? kSumLimit : sum;
        }
    } else {
        checkWaveform(p, acquireData(p, pair, sampler, averages));
        w.wfmDataCombined[0] = w.wfmDataAvg;
    }
    stopTimer(p, "DATA ONLY", 0);

    applyFilter(p, getFilter(p) == 1 ? 1 : 0);

    if (update == 1) {
        if (s.plots.WfmStored == 0) {
            if (s.settings.ymax > s.settings.ymin) {
                p.ui.setXAxis(PANEL, PANEL_WAVEFORM, AxisScaling::Autoscale, 0.0, 0.0);
                p.ui.setYAxis(PANEL, PANEL_WAVEFORM, s.settings.ymin, s.settings.ymax);
            } else {
                p.desktop.messagePopup("Error #3031", "Invalid waveform received from device.");
            }
        }
        if (s.plots.WfmActive != 0) {
            setBothCursorModes(p, CursorMode::FreeForm);
            p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, s.plots.WfmActive);
            s.plots.WfmActive = 0;
        }
        s.plots.WfmActive =
            p.ui.plotXY(PANEL, PANEL_WAVEFORM, w.wfmDataX, w.wfmDataCombined[0], kLiveTraceColour, LineWidth::Thick);
    }

    p.clock.wait(0.1);
    setBothCursorModes(p, CursorMode::SnapToPoint);

    setTimestamp(p);
    updateWaveform(p);
    testMask(p);
    setOverlay(p);

    stopTimer(p, differential ? "ACQ DIFF" : "ACQ S/E", 0);
    s.timer.acquiredUnder.store(settingsChanges);
    s.timer.acquisitionsDone.fetch_add(1);
    setLED(p, 0);
    return 1;
}

}  // namespace kelvaro
