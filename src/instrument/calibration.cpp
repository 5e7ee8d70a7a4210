#include "instrument/calibration.h"

#include <algorithm>
#include <cstdint>

#include "base/numeric.h"
#include "program/program.h"
#include "program/startup.h"
#include "program/stopwatch.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr int kLastSample = kRecordLength - 1;
constexpr double kEdgeThreshold = 500.0;     // counts above the baseline
constexpr int kBaselineFrom = 200;           // first sample of the level before the step
constexpr int kExternalWindowFrom = 30;      // amplitude window after an external index
constexpr int kExternalWindowTo = 42;

double meanOf(const Record& r, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += r[i];
    return sum / (to - from);
}

}  // namespace

double meanArray(Program& p)
{
    int sum = 0;
    for (double v : p.state.wfm.rawWaveform) sum = truncToInt(sum + v);
    return sum / 1024.0;
}

int vertCal(Program& p, int set, int delayFlag, int end)
{
    CalState& c = p.state.cal;
    const Record& w = p.state.wfm.rawWaveform;

    // Baseline with the step still off the record (step 0), then the calibration record.
    int read = 0;
    const int offset = getOffset(p, &read);
    if (read != 1) return -1;
    if (readData(p, 0, 0, offset, 0) != 1) return -1;
    const int m = truncToInt(meanArray(p));
    if (readData(p, truncToInt(c.calIncrement), 0, offset, 1) != 1) return -1;

    const double t1 = m + kEdgeThreshold;
    const double t2 = 3.0 * t1;
    int a = 0;
    while (w[a] < t1 && a < kLastSample) ++a;
    int b = a;
    while (w[b] < t2 && b < kLastSample) ++b;
    if (a < c.edgeIdx) return -2;

    const int n = truncToInt(c.calGuard * c.calAdjust / (c.calWindow / 1024.0));
    int from = end < 0 ? a + n : end + kExternalWindowFrom;
    int to = end < 0 ? truncToInt(a + c.calIdxAvg * n) : end + kExternalWindowTo;
    from = std::min(from, kLastSample);
    to = std::min(to, kLastSample);
    if (to <= from) return -1;   // no window to measure the level after the step in

    double& vstart = set == kCoaxSet ? c.vstartCoax : c.vstartTwinax;
    // The level before the step runs from sample 200 to a tenth of a guard before the edge;
    // when that is empty the previous level stays.
    const int k = truncToInt(a - 0.1 * n);
    if (k > kBaselineFrom) vstart = meanOf(w, kBaselineFrom, k);

    const double level = meanOf(w, from, to);
    double amplitude;
    if (set == kCoaxSet) {
        c.vendCoax = level;
        c.vamplCoax = amplitude = level - c.vstartCoax;
        c.idx150Coax = b;
    } else {
        c.vendTwinax = level;
        c.vamplTwinax = amplitude = level - c.vstartTwinax;
        c.idx150Twinax = b;
    }
    if (set == kCoaxSet && delayFlag == 1) c.calDelay = truncToInt(c.calIncrement * (a - c.edgeIdx));
    return amplitude > 0 ? 1 : -1;
}

int calibrate(Program& p, int verbose)
{
    CalState& c = p.state.cal;
    startTimer(p);
    setLED(p, 1);
    const int channel = getChan(p);
    int s = channel;
    if (c.channels == 2) {
        if (s == kChanCh1) s = 4;
        else if (s == kChanCh2) s = 5;
    }

    // With no channel ticked there is no sampler to calibrate.
    bool done = false;
    bool report = verbose == 1;
    if (s >= 0) {
        const int pair = s / 2;
        const int partner = s % 2 == 0 ? s + 1 : s - 1;
        selectChannel(p, pair, s);
        settle(p, 1.0);

        if (getExtCal(p) == 1) {
            // The values kept by the external calibration; no measurement and no report.
            // By the channel, not the sampler: on the two-channel model CH1 uses sampler 4 too.
            const bool diff = channel == kChanDiff;
            c.vamplCoax = diff ? c.extVamplCoaxDiff : c.extVamplCoaxSE;
            c.vamplTwinax = diff ? c.extVamplTwinaxDiff : c.extVamplTwinaxSE;
            c.calDelay = diff ? c.extCalDelayDiff : c.extCalDelaySE;
            report = false;
        } else {
            int r1 = -1, r2 = -1;
            if (s % 2 == 0) {
                r1 = vertCal(p, kCoaxSet, 1, -1);
                selectChannel(p, pair, partner);
                r2 = vertCal(p, kTwinaxSet, 0, -1);
            } else {
                r2 = vertCal(p, kTwinaxSet, 0, -1);
                selectChannel(p, pair, partner);
                r1 = vertCal(p, kCoaxSet, 1, -1);
            }
            selectChannel(p, pair, s);
            done = r1 == 1 && r2 == 1;
        }
    }

    if (report)
        p.ui.appendText(PANEL, PANEL_MESSAGE, done ? "> Recalibration... DONE!\n" : "> Recalibration... FAILED!\n");
    setLED(p, 0);
    stopTimer(p, "CALIBRATE", 0);
    return 1;
}

int setCalTime(Program& p)
{
    p.state.timer.calClock = p.clock.clockMillis();
    return 1;
}

double checkCalTime(Program& p)
{
    const uint32_t ms = static_cast<uint32_t>(p.clock.clockMillis()) - static_cast<uint32_t>(p.state.timer.calClock);
    return ms / 1000.0;
}

}  // namespace kelvaro
