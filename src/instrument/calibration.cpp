/*
 * Measures the levels around a step, its amplitude and its edge, and keeps them in the shared
 * CalState. calibrateSampler measures whichever sampler is selected, and its set argument decides
 * where the results go, so calibratePair must select the partner between its two runs.
 * restoreExternalCal overwrites amplitudes and delay with kept values. calibratePair does not
 * touch the recalibration clock; that is left to setCalTime.
 */
#include "instrument/calibration.h"

#include <algorithm>
#include <cstdint>

#include "base/numeric.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"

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

double meanArray(Instrument& in)
{
    int sum = 0;
    // The fraction is dropped at each addition: 10.6 twice gives 10, then 20.
    for (double v : in.raw.rawWaveform) sum = truncToInt(sum + v);
    return sum / 1024.0;
}

int calibrateSampler(Instrument& in, int set, int delayFlag, int end)
{
    CalState& c = in.cal;
    const Record& w = in.raw.rawWaveform;

    // Baseline with the step still off the record (step 0), then the calibration record.
    int read = 0;
    const int offset = getOffset(in, &read);
    if (read != 1) return -1;
    if (readData(in, 0, 0, offset, 0) != 1) return -1;
    // Taken before the next read replaces the record in rawWaveform.
    const int m = truncToInt(meanArray(in));
    if (readData(in, truncToInt(c.calIncrement), 0, offset, 1) != 1) return -1;

    const double t1 = m + kEdgeThreshold;
    // The baseline is tripled too: a mean of 100 gives thresholds of 600 and 1800.
    const double t2 = 3.0 * t1;
    int a = 0;
    while (w[a] < t1 && a < kLastSample) ++a;
    int b = a;
    while (w[b] < t2 && b < kLastSample) ++b;
    if (a < c.edgeIdx) return -2;

    // The guard in samples, calWindow / 1024 being the time of one sample. With n 100, the edge at
    // 300 and calIdxAvg 2, the level after the step is averaged over samples 400 to 499 and the
    // level before it over 200 to 289.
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
    // With calIncrement 40, edgeIdx 300 and the edge at 310, the delay is 400.
    if (set == kCoaxSet && delayFlag == 1) c.calDelay = truncToInt(c.calIncrement * (a - c.edgeIdx));
    return amplitude > 0 ? 1 : -1;
}

bool calibratePair(Instrument& in, int sampler)
{
    const int pair = sampler / 2;
    // Sampler 5 belongs to pair 2 and its partner is 4; sampler 4 has partner 5.
    const int partner = sampler % 2 == 0 ? sampler + 1 : sampler - 1;
    int r1 = -1, r2 = -1;
    if (sampler % 2 == 0) {
        r1 = calibrateSampler(in, kCoaxSet, 1, -1);
        selectChannel(in, pair, partner);
        r2 = calibrateSampler(in, kTwinaxSet, 0, -1);
    } else {
        r2 = calibrateSampler(in, kTwinaxSet, 0, -1);
        selectChannel(in, pair, partner);
        r1 = calibrateSampler(in, kCoaxSet, 1, -1);
    }
    // Done even when a measurement failed, so the caller gets its own sampler selected again.
    selectChannel(in, pair, sampler);
    return r1 == 1 && r2 == 1;
}

void restoreExternalCal(CalState& c, bool differential)
{
    c.vamplCoax = differential ? c.extVamplCoaxDiff : c.extVamplCoaxSE;
    c.vamplTwinax = differential ? c.extVamplTwinaxDiff : c.extVamplTwinaxSE;
    c.calDelay = differential ? c.extCalDelayDiff : c.extCalDelaySE;
}

int setCalTime(Instrument& in)
{
    in.cal.calClock = in.clock.clockMillis();
    return 1;
}

double checkCalTime(Instrument& in)
{
    // Unsigned subtraction carries over the counter's wrap: from 0xFFFFFF00 to 0x00000100 is 512
    // ms, or 0.512 seconds.
    const uint32_t ms = static_cast<uint32_t>(in.clock.clockMillis()) - static_cast<uint32_t>(in.cal.calClock);
    return ms / 1000.0;
}

}  // namespace kelvaro
