#include "program/calibrate.h"

#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/results.h"
#include "program/stopwatch.h"

namespace kelvaro {

int calibrate(Program& p, int verbose)
{
    Instrument& in = p.instrument;
    startTimer(p.state.timer.stopwatch, p.clock);
    setLED(p.ui, 1);
    const int channel = checkedChannel(p.ui);
    int s = channel;
    if (in.cal.channels == 2) {
        if (s == kChanCh1) s = 4;
        else if (s == kChanCh2) s = 5;
    }

    // With no channel ticked there is no sampler to calibrate.
    bool done = false;
    bool report = verbose == 1;
    if (s >= 0) {
        selectChannel(in, s / 2, s);
        settle(in, 1.0);
        if (getExtCal(p.ui) == 1) {
            // The values kept by the external calibration; no measurement and no report.
            // By the channel, not the sampler: on the two-channel model CH1 uses sampler 4 too.
            restoreExternalCal(in.cal, channel == kChanDiff);
            report = false;
        } else {
            done = calibratePair(in, s);
            storeCalibration(p, false, channel, done);
        }
    }

    if (report)
        appendToMessageLog(p.ui, done ? "> Recalibration... DONE!\n" : "> Recalibration... FAILED!\n");
    setLED(p.ui, 0);
    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "CALIBRATE", 0);
    return 1;
}

}  // namespace kelvaro
