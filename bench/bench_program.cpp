#include "bench_program.h"

#include "program/accessors.h"
#include "program/calibrate.h"

namespace kelvaro::bench {

void applyCase(Program& p, const Case& c)
{
    if (checkedChannel(p.ui) != c.channel) {
        setChan(p, c.channel);
        calibrate(p, 0);   // as choosing the channel does: the new pair is calibrated first
    }
    setAcqNum(p.ui, c.averages);
    if (c.widestFilter) {
        // The widest box, 1000 samples, needs one tick per sample (a window under 1024 ticks)
        // and a width past the control's 1000 ps: trunc(1.1 * trunc(1111 ps / tick)) = 1000.
        setXStart(p.ui, p.state.settings, 110.0);
        setXEnd(p.ui, p.state.settings, 119.0);
        setFilter(p.ui, 1);
        p.state.settings.filterWidth = 1111;
    } else {
        setFilter(p.ui, 0);
    }
}

}  // namespace kelvaro::bench
