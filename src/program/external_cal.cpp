#include "program/external_cal.h"

#include "program/program.h"
#include "program/startup.h"
#include "program/stopwatch.h"
#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// A message popup of the dialogue: its title, then its text for the two-channel model (used
// with the PR-2 probes) and for the larger models (the PP-1 pencil probes).
struct Instruction {
    const char* title;
    const char* twoChannel;
    const char* larger;
};

constexpr Instruction kDiffOpen{
    "Leave differential probe in OPEN",
    "Leave the PR-2D Differential Probe in OPEN and disconnected from all coupons and resistors.",
    "Leave the PP-1D Differential Pencil Probe is in OPEN and disconnected from all coupons and resistors."};
constexpr Instruction kDiffLoad{
    "Connect differential probe to LOAD RESISTOR",
    "Connect the PR-2D Differential Probe to the 100 Ohm Differential LOAD RESISTOR.",
    "Connect the PP-1D Differential Pencil Probe to the 100 Ohm Differential LOAD RESISTOR."};
constexpr Instruction kSingleOpen{
    "Leave single-ended probe in OPEN",
    "Leave the PR-2S Single-ended Probe in OPEN and disconnected from all coupons and resistors.",
    "Leave the PP-1S Single-ended Pencil in OPEN and disconnected from all coupons and resistors."};
constexpr Instruction kSingleLoad{
    "Connect single-ended probe to LOAD RESISTOR",
    "Connect the PR-2S Single-ended Probe to the 50 Ohm single-ended LOAD RESISTOR.",
    "Connect the PP-1S Single-ended Pencil Probe to the 50 Ohm single-ended LOAD RESISTOR."};

// The tick marks of the two calibration menu items.
void selectCalibration(Program& p, bool external)
{
    p.ui.setMenuChecked(MENUBAR_CAL_INTCAL, !external);
    p.ui.setMenuChecked(MENUBAR_CAL_EXTCAL, external);
}

// Shows the instruction, then keeps the busy cursor on the main panel while the measurements
// that follow it run.
void instruct(Program& p, const Instruction& step)
{
    p.desktop.messagePopup(step.title, p.state.cal.channels == 2 ? step.twoChannel : step.larger);
    p.ui.setBusyCursor(PANEL, true);
}

// What one probe's measurements keep.
struct ProbeValues {
    int openIdx = 0;
    double vamplCoax = 0.0, vamplTwinax = 0.0;
    bool loadMeasured = false;   // both load steps found a positive amplitude
};

// One probe on the substrate, on the second row of the pair: where its open end reflects on
// `sampler`, then the amplitudes of `sampler` and the next one on its load, read just past
// that point.
ProbeValues measureProbe(Program& p, const Instruction& open, const Instruction& load, int pair, int sampler)
{
    const CalState& c = p.state.cal;
    ProbeValues v;
    instruct(p, open);
    selectChannel(p, pair, sampler);
    settle(p, 1.0);
    vertCal(p, kCoaxSet, 0, -1);
    v.openIdx = c.idx150Coax;
    p.ui.setBusyCursor(PANEL, false);

    instruct(p, load);
    const int coax = vertCal(p, kCoaxSet, 0, v.openIdx);
    selectChannel(p, pair, sampler + 1);
    const int twinax = vertCal(p, kTwinaxSet, 0, v.openIdx);
    v.vamplCoax = c.vamplCoax;
    v.vamplTwinax = c.vamplTwinax;
    v.loadMeasured = coax == 1 && twinax == 1;
    p.ui.setBusyCursor(PANEL, false);
    return v;
}

}  // namespace

int setExtCal(Program& p, int mode)
{
    CalState& c = p.state.cal;
    const bool twoChannel = c.channels == 2;
    const int row = twoChannel ? 2 : 0;
    if (mode != 1) {
        selectCalibration(p, false);
        loadCalRow(p.state, row);
        return 1;
    }

    if (p.desktop.confirmPopup("Starting external calibration",
                               "Do you want to calibrate externally to the CS-1 Calibration Standards "
                               "Substrate?\n\nIMPORTANT: connect the instrument to power via USB for at least "
                               "15 minutes before performing external calibration.") != 1)
        return -1;

    setLED(p, 1);
    startTimer(p);
    const int s = getChan(p);
    // The single-ended probe: pair 7, sampler 14 on the larger models, pair 2, sampler 4 on
    // the two-channel model.
    const int sePair = twoChannel ? 2 : 7;
    const int seSampler = twoChannel ? 4 : 14;

    // The edge delays, on the bare instrument.
    loadCalRow(p.state, row);
    selectChannel(p, 2, 4);
    if (s != kChanDiff) settle(p, 1.0);
    vertCal(p, kCoaxSet, 1, -1);
    const int calDelayDiff = c.calDelay;
    selectChannel(p, sePair, seSampler);
    settle(p, 1.0);
    vertCal(p, kCoaxSet, 1, -1);
    const int calDelaySE = c.calDelay;

    loadCalRow(p.state, row + 1);
    const ProbeValues diff = measureProbe(p, kDiffOpen, kDiffLoad, 2, 4);
    const ProbeValues se = measureProbe(p, kSingleOpen, kSingleLoad, sePair, seSampler);

    setLED(p, 0);
    stopTimer(p, "EXTCAL", 0);

    // Back to the ports of the channel that was selected.
    if (s == kChanDiff) {
        selectChannel(p, 2, 4);
        settle(p, 1.0);
    } else if (twoChannel) {
        selectChannel(p, 2, s - 10);
    } else {
        selectChannel(p, 7, s);
    }

    // A load that gave no positive amplitude would make every impedance nonsense: the values
    // kept before stay, and internal calibration takes over with its own row.
    if (!diff.loadMeasured || !se.loadMeasured) {
        selectCalibration(p, false);
        loadCalRow(p.state, row);
        p.ui.appendText(PANEL, PANEL_MESSAGE, "> External calibration... FAILED!\n");
        return -1;
    }
    c.extCalDelayDiff = calDelayDiff;
    c.extCalDelaySE = calDelaySE;
    c.extOpenIdxDiff = diff.openIdx;
    c.extOpenIdxSE = se.openIdx;
    c.extVamplCoaxDiff = diff.vamplCoax;
    c.extVamplTwinaxDiff = diff.vamplTwinax;
    c.extVamplCoaxSE = se.vamplCoax;
    c.extVamplTwinaxSE = se.vamplTwinax;
    selectCalibration(p, true);
    p.ui.appendText(PANEL, PANEL_MESSAGE, "> External calibration... DONE!\n");
    return 1;
}

}  // namespace kelvaro
