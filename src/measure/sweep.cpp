#include "measure/sweep.h"

#include <cmath>

#include "base/numeric.h"
#include "instrument/cal_table.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "measure/trace.h"

namespace kelvaro {

namespace {

constexpr double kSpeedOfLight = 3e8;   // m/s
constexpr double kMetresPerInch = 0.0254;
constexpr int kMaxIncrement = 59;
constexpr double kSumLimit = 500.0;     // Ohm: the differential sum is shown up to this

}  // namespace

int acquireData(Instrument& in, const Sweep& sweep, int pair, int sampler, int averages, Trace& w)
{
    const CalState& cal = in.cal;
    const Record& raw = in.raw.rawWaveform;
    if (selectChannel(in, pair, sampler) == -1) return -1;

    const bool coax = sampler % 2 == 0;  // even samplers use the Coax set, odd the Twinax set
    const double tick = tickSeconds(cal);
    const double vf = 1.0 / std::sqrt(sweep.dielK);
    const double tStart = sweep.xStart * kMetresPerInch / (vf * kSpeedOfLight);
    const double tEnd = sweep.xEnd * kMetresPerInch / (vf * kSpeedOfLight);

    const int start = truncToInt(tStart / tick) + cal.calDelay;
    int inc = truncToInt(((tEnd - tStart) / 1024.0) / tick);
    if (inc < 1) inc = 1;
    if (inc > kMaxIncrement) inc = kMaxIncrement;
    w.increment = inc;

    // The axis ends where the window really ends, which differs from xEnd when the step
    // was limited; calDelay does not enter it.
    const double tEndActual = tStart + tick * inc * kRecordLength;
    const double x0 = tStart * vf * kSpeedOfLight;
    const double x1 = tEndActual * vf * kSpeedOfLight;
    for (int i = 0; i < kRecordLength; ++i)
        w.wfmDataX[i] = (x0 + (x1 - x0) * i / 1024.0) / kMetresPerInch - sweep.xZero;

    // Every record read is checked: a short offset or settling record ends the series as a
    // short data record does.
    int read = 0;
    const int offset = getOffset(in, &read);
    if (read != 1) return read;
    for (int j = 0; j < averages; ++j) {
        const double vstart = coax ? cal.vstartCoax : cal.vstartTwinax;
        // Every eighth record is preceded by one at the window start, discarded, so that the
        // instrument's delay settles before the record that counts.
        if (j % 8 == 0 && sweep.xStart > 0) {
            if (const int settle = readData(in, 0, start, offset, 0); settle != 1) return settle;
        }
        const int r = readData(in, inc, start, offset, 0);
        if (r != 1) return r;
        const double vampl = coax ? cal.vamplCoax : cal.vamplTwinax;

        for (int i = 0; i < kRecordLength; ++i) {
            const double level = std::fabs(raw[i] - vstart);
            // A failed calibration can leave the amplitude at 0: that reads as a short
            // (reflection -1) like any other amplitude at or below zero, not as 0/0.
            double rho = vampl != 0.0 ? level / vampl - 1.0 : -1.0;
            if (sweep.yUnits == 2) {
                if (rho <= -1.0) rho = -0.999;
                if (rho >= 1.0) rho = 0.999;
                double z = 50.0 * (1.0 + rho) / (1.0 - rho);
                if (z >= 500.0) z = 500.0;
                w.wfmData[i] = z;
            } else {
                w.wfmData[i] = rho;
            }
            w.wfmDataAvg[i] = j == 0 ? w.wfmData[i] : (w.wfmDataAvg[i] * j + w.wfmData[i]) / (j + 1);
        }
    }
    return 1;
}

void sumDifferential(Trace& t)
{
    for (int i = 0; i < kRecordLength; ++i) {
        const auto k = static_cast<size_t>(i);
        const double sum = t.wfmDataCombined[2][k] + t.wfmDataCombined[1][k];
        t.wfmDataCombined[0][k] = sum > kSumLimit ? kSumLimit : sum;
    }
}

}  // namespace kelvaro
