#include "instrument/external_cal.h"

#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"

namespace kelvaro {

namespace {

// One probe on the substrate, on the second row of the pair: where its open end reflects on
// `sampler`, then the amplitudes of `sampler` and the next one on its load, read just past
// that point. *cancelled when the operator cancels at either step.
ProbeValues measureProbe(Instrument& in, OperatorPrompt& prompt, ProbeStep open, ProbeStep load, int pair,
                         int sampler, bool* cancelled)
{
    const CalState& c = in.cal;
    ProbeValues v;
    if (!prompt.instruct(open)) {
        *cancelled = true;
        return v;
    }
    selectChannel(in, pair, sampler);
    settle(in, 1.0);
    calibrateSampler(in, kCoaxSet, 0, -1);
    v.openIdx = c.idx150Coax;
    prompt.measured();

    if (!prompt.instruct(load)) {
        *cancelled = true;
        return v;
    }
    const int coax = calibrateSampler(in, kCoaxSet, 0, v.openIdx);
    selectChannel(in, pair, sampler + 1);
    const int twinax = calibrateSampler(in, kTwinaxSet, 0, v.openIdx);
    v.vamplCoax = c.vamplCoax;
    v.vamplTwinax = c.vamplTwinax;
    v.loadMeasured = coax == 1 && twinax == 1;
    prompt.measured();
    return v;
}

}  // namespace

ExternalCalValues measureExternalCal(Instrument& in, OperatorPrompt& prompt, bool differentialSelected)
{
    CalState& c = in.cal;
    const int row = c.channels == 2 ? 2 : 0;
    // The single-ended probe: pair 7, sampler 14 on the larger models, pair 2, sampler 4 on
    // the two-channel model.
    const int sePair = c.channels == 2 ? 2 : 7;
    const int seSampler = c.channels == 2 ? 4 : 14;
    ExternalCalValues v;

    // The edge delays, on the bare instrument.
    loadCalRow(c, row);
    selectChannel(in, 2, 4);
    if (!differentialSelected) settle(in, 1.0);
    calibrateSampler(in, kCoaxSet, 1, -1);
    v.calDelayDiff = c.calDelay;
    selectChannel(in, sePair, seSampler);
    settle(in, 1.0);
    calibrateSampler(in, kCoaxSet, 1, -1);
    v.calDelaySE = c.calDelay;

    loadCalRow(c, row + 1);
    v.diff = measureProbe(in, prompt, ProbeStep::DiffOpen, ProbeStep::DiffLoad, 2, 4, &v.cancelled);
    if (v.cancelled) return v;
    v.se = measureProbe(in, prompt, ProbeStep::SingleOpen, ProbeStep::SingleLoad, sePair, seSampler, &v.cancelled);
    return v;
}

void keepExternalCal(CalState& c, const ExternalCalValues& v)
{
    c.extCalDelayDiff = v.calDelayDiff;
    c.extCalDelaySE = v.calDelaySE;
    c.extOpenIdxDiff = v.diff.openIdx;
    c.extOpenIdxSE = v.se.openIdx;
    c.extVamplCoaxDiff = v.diff.vamplCoax;
    c.extVamplTwinaxDiff = v.diff.vamplTwinax;
    c.extVamplCoaxSE = v.se.vamplCoax;
    c.extVamplTwinaxSE = v.se.vamplTwinax;
}

}  // namespace kelvaro
