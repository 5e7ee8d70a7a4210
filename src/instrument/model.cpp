#include "instrument/model.h"

#include <cstdio>
#include <iterator>

#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"

namespace kelvaro {

namespace {

// In probe order: the pair and sampler only this model and the larger ones have.
struct ModelProbe {
    int pair, sampler;
    const char* model;
    int channels;
};
constexpr ModelProbe kModelProbes[] = {
    {2, 4, "Q2", 2}, {7, 14, "Q4", 4}, {1, 2, "Q8", 8}, {0, 0, "Q12", 12}, {3, 6, "Q16", 16}, {4, 8, "Q20", 20},
};

}  // namespace

int countChannels(Instrument& in)
{
    CalState& c = in.cal;
    for (size_t i = 0; i < std::size(kModelProbes); ++i) {
        const ModelProbe& probe = kModelProbes[i];
        selectChannel(in, probe.pair, probe.sampler);
        c.vamplCoax = 0.0;
        calibrateSampler(in, kCoaxSet, 1, -1);
        // A later probe counts only when the one before it answered.
        if (c.vamplCoax <= 0.0 || (i > 0 && c.channels != kModelProbes[i - 1].channels)) break;
        c.channels = probe.channels;
        std::snprintf(c.model, sizeof c.model, "%s", probe.model);
    }
    return 1;
}

double instrumentRisePs(int channels)
{
    constexpr double kTwoChannelRisePs = 45.0, kLargerModelRisePs = 80.0;
    return channels == 2 ? kTwoChannelRisePs : kLargerModelRisePs;
}

int scaleTimebase(Instrument& in)
{
    in.cal.calMode = 0;
    loadCalRow(in.cal, in.cal.calMode);
    return 1;
}

}  // namespace kelvaro
