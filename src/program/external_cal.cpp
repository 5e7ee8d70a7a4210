#include "program/external_cal.h"

#include "instrument/cal_table.h"
#include "instrument/external_cal.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "program/program.h"
#include "program/results.h"
#include "program/stopwatch.h"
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
void selectCalibration(UiModel& ui, bool external)
{
    ui.setMenuChecked(MENUBAR_CAL_INTCAL, !external);
    ui.setMenuChecked(MENUBAR_CAL_EXTCAL, external);
}

// The dialogue's side of the measurements: each step's instruction in a popup, then the busy
// cursor on the main panel while the measurements that follow it run.
class PanelPrompt final : public OperatorPrompt {
public:
    explicit PanelPrompt(Program& p) : p_(p) {}
    void instruct(ProbeStep step) override
    {
        // In the order of ProbeStep.
        static constexpr const Instruction* kInstructions[] = {&kDiffOpen, &kDiffLoad, &kSingleOpen, &kSingleLoad};
        const Instruction& i = *kInstructions[static_cast<size_t>(step)];
        p_.desktop.messagePopup(i.title, p_.instrument.cal.channels == 2 ? i.twoChannel : i.larger);
        p_.ui.setBusyCursor(PANEL, true);
    }
    void measured() override { p_.ui.setBusyCursor(PANEL, false); }

private:
    Program& p_;
};

}  // namespace

int setExtCal(Program& p, int mode)
{
    Instrument& in = p.instrument;
    CalState& c = in.cal;
    const bool twoChannel = c.channels == 2;
    const int row = twoChannel ? 2 : 0;
    if (mode != 1) {
        selectCalibration(p.ui, false);
        loadCalRow(c, row);
        return 1;
    }

    if (p.desktop.confirmPopup("Starting external calibration",
                               "Do you want to calibrate externally to the CS-1 Calibration Standards "
                               "Substrate?\n\nIMPORTANT: connect the instrument to power via USB for at least "
                               "15 minutes before performing external calibration.") != 1)
        return -1;

    setLED(p, 1);
    startTimer(p);
    const int s = checkedChannel(p);
    PanelPrompt prompt(p);
    const ExternalCalValues measured = measureExternalCal(in, prompt, s == kChanDiff);
    setLED(p, 0);
    stopTimer(p, "EXTCAL", 0);

    // Back to the ports of the channel that was selected.
    if (s == kChanDiff) {
        selectChannel(in, 2, 4);
        settle(in, 1.0);
    } else if (twoChannel) {
        selectChannel(in, 2, s - 10);
    } else {
        selectChannel(in, 7, s);
    }

    // A load that gave no positive amplitude would make every impedance nonsense: the values
    // kept before stay, and internal calibration takes over with its own row.
    if (!measured.measured()) {
        selectCalibration(p.ui, false);
        loadCalRow(c, row);
        p.ui.appendText(PANEL, PANEL_MESSAGE, "> External calibration... FAILED!\n");
        storeCalibration(p, true, s, false);
        return -1;
    }
    keepExternalCal(c, measured);
    selectCalibration(p.ui, true);
    p.ui.appendText(PANEL, PANEL_MESSAGE, "> External calibration... DONE!\n");
    storeCalibration(p, true, s, true);
    return 1;
}

}  // namespace kelvaro
