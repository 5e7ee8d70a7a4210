/*
 * Switches the instrument among a kept external calibration, a newly measured one and the internal
 * one. setExtCal narrows the mode step by step: a kept record ends the call early, without one the
 * call goes on as a measurement, and other modes load the internal row. PanelPrompt carries the
 * operator's answers into measureExternalCal. The menu tick and the loaded calibration row
 * describe the same choice, so the paths that load a row set both.
 */
#include "program/external_cal.h"

#include <optional>
#include <string>

#include "base/time_text.h"
#include "instrument/cal_table.h"
#include "instrument/external_cal.h"
#include "instrument/instrument.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "program/display.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/results.h"
#include "program/stopwatch.h"
#include "program/traceability.h"
#include "store/record_fields.h"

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
    "Leave the differential probe in OPEN",
    "Leave the PR-2D Differential Probe in OPEN, disconnected from all coupons and resistors.",
    "Leave the PP-1D Differential Pencil Probe in OPEN, disconnected from all coupons and resistors."};
constexpr Instruction kDiffLoad{
    "Connect the differential probe to the LOAD RESISTOR",
    "Connect the PR-2D Differential Probe to the 100 Ohm Differential LOAD RESISTOR.",
    "Connect the PP-1D Differential Pencil Probe to the 100 Ohm Differential LOAD RESISTOR."};
constexpr Instruction kSingleOpen{
    "Leave the single-ended probe in OPEN",
    "Leave the PR-2S Single-ended Probe in OPEN, disconnected from all coupons and resistors.",
    "Leave the PP-1S Single-ended Pencil Probe in OPEN, disconnected from all coupons and resistors."};
constexpr Instruction kSingleLoad{
    "Connect the single-ended probe to the LOAD RESISTOR",
    "Connect the PR-2S Single-ended Probe to the 50 Ohm Single-ended LOAD RESISTOR.",
    "Connect the PP-1S Single-ended Pencil Probe to the 50 Ohm Single-ended LOAD RESISTOR."};

constexpr const char* kStepChoice =
    "\n\nYes measures. No cancels the external calibration; the calibration in force stays.";

// The dialogue's side of the measurements: each step's instruction in a popup, then the busy
// cursor on the main panel while the measurements that follow it run.
class PanelPrompt final : public OperatorPrompt {
public:
    explicit PanelPrompt(Program& p) : p_(p) {}
    // False, for any answer but Yes, tells the measuring code that the operator cancelled. The
    // busy cursor goes on only after a Yes, so a refused step leaves nothing for measured() to
    // undo.
    bool instruct(ProbeStep step) override
    {
        // In the order of ProbeStep.
        static constexpr const Instruction* kInstructions[] = {&kDiffOpen, &kDiffLoad, &kSingleOpen, &kSingleLoad};
        // The enum value picks the text and numbers the popup: value 1 takes kDiffLoad and reads
        // "Step 2 of 4". A change to ProbeStep must be matched in this table and in the total.
        const size_t n = static_cast<size_t>(step);
        const Instruction& i = *kInstructions[n];
        const std::string title = "Step " + std::to_string(n + 1) + " of 4: " + i.title;
        const std::string text = std::string(p_.instrument.cal.channels == 2 ? i.twoChannel : i.larger) + kStepChoice;
        if (p_.desktop.confirmPopup(title, text, false) != 1) return false;
        showBusy(p_.ui, true);
        return true;
    }
    void measured() override { showBusy(p_.ui, false); }

private:
    Program& p_;
};

}  // namespace

int setExtCal(Program& p, int mode)
{
    Instrument& in = p.instrument;
    CalState& c = in.cal;
    const bool twoChannel = c.channels == 2;
    // First row of the model's pair: the internal calibration uses row, the external one row + 1.
    // That gives 2 and 3 for two channels, 0 and 1 otherwise.
    const int row = twoChannel ? 2 : 0;
    if (mode == kExtCalKeptOrMeasure) {
        if (const std::optional<StoredCalibration> kept =
                keptExternalCalibration(p.results, p.instrument.cal.model, isoTime(p.clock.localDateTime()),
                                        p.state.prefs.trace.due().externalCalibrationSeconds)) {
            // The stored fields are dereferenced without a test, so this relies on
            // keptExternalCalibration returning only records that hold all eight values.
            ExternalCalValues v;
            v.calDelayDiff = *kept->extDelayDiff;
            v.calDelaySE = *kept->extDelaySe;
            v.diff = {*kept->extOpenDiff, *kept->extCoaxDiff, *kept->extTwinaxDiff, true};
            v.se = {*kept->extOpenSe, *kept->extCoaxSe, *kept->extTwinaxSe, true};
            keepExternalCal(c, v);
            loadCalRow(c, row + 1);
            checkCalibrationKind(p.ui, true);
            {
                // The lock covers just the shared ID and is released before the status and panel
                // calls below.
                const std::lock_guard lock(p.results.mutex);
                p.results.externalCalibrationId = kept->uuid;
            }
            // The status gets the time of the original measurement, not of this recall, so reuse
            // does not make the calibration look younger. A time that cannot be parsed leaves the
            // status as it was.
            if (int64_t at = 0; isoToUnix(kept->timeIso, &at)) p.trace.status.calibrated(true, at);
            showTraceStatus(p);
            // Cuts the time to the minute: "2026-12-16T09:30:07" becomes "2026-12-16 09:30". The
            // length test keeps the write to index 10 inside a shorter text.
            std::string when = kept->timeIso.substr(0, 16);
            if (when.size() > 10) when[10] = ' ';
            appendToMessageLog(p.ui,
                            "> External calibration of " + when +
                                " in use (kept). Calibration > Recalibrate measures it again.\n");
            return 1;
        }
        // Nothing kept is usable, so the request becomes a measurement; otherwise the next test
        // would select internal calibration.
        mode = 1;
    }
    if (mode != 1) {
        checkCalibrationKind(p.ui, false);
        loadCalRow(c, row);
        return 1;
    }

    if (p.desktop.confirmPopup("Starting external calibration",
                               "Do you want to calibrate externally to the CS-1 Calibration Standards "
                               "Substrate?\n\nIMPORTANT: connect the instrument to power via USB for at least "
                               "15 minutes before performing external calibration.") != 1)
        return -1;

    // Read before measuring, because a cancelled or failed run must return to the calibration that
    // was ticked at this point.
    const bool wasExternal = getExtCal(p.ui) == 1;
    setLED(p.ui, 1);
    startTimer(p.state.timer.stopwatch, p.clock);
    const int s = checkedChannel(p.ui);
    PanelPrompt prompt(p);
    const ExternalCalValues measured = measureExternalCal(in, prompt, s == kChanDiff);
    setLED(p.ui, 0);
    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "EXTCAL", 0);

    // Back to the ports of the channel that was selected.
    if (s == kChanDiff) {
        // This runs after a cancelled or failed measurement too, ahead of the checks below. With
        // two channels the port is the channel constant less 10, so 11 selects port 1; larger
        // models pass it unchanged.
        selectChannel(in, 2, 4);
        settle(in, 1.0);
    } else if (twoChannel) {
        selectChannel(in, 2, s - 10);
    } else {
        selectChannel(in, 7, s);
    }

    // Cancelled, or a load that gave no positive amplitude (which would make every impedance
    // nonsense): the calibration in force stays, with its own row and the values kept before.
    if (!measured.measured()) {
        // Tick and row go back as a pair: with two channels, row 3 if external was ticked before,
        // row 2 if not.
        checkCalibrationKind(p.ui, wasExternal);
        loadCalRow(c, wasExternal ? row + 1 : row);
        const std::string stays = wasExternal ? "The external calibration kept before stays in force."
                                              : "Internal calibration stays in force.";
        if (measured.cancelled) {
            appendToMessageLog(p.ui, "> External calibration cancelled. " + stays + "\n");
            return -1;
        }
        // The differential load is tested first, so when both loads fail only that resistor is
        // named.
        const char* standard = !measured.diff.loadMeasured ? "the 100 Ohm Differential LOAD RESISTOR"
                                                           : "the 50 Ohm Single-ended LOAD RESISTOR";
        const std::string why = std::string(standard) + " gave no usable amplitude";
        appendToMessageLog(p.ui, "> External calibration FAILED: " + why + ". " + stays + "\n");
        // A failed attempt is passed on with false as its outcome, whereas a cancelled one
        // returned above without reaching storeCalibration.
        storeCalibration(p, true, s, false);
        p.desktop.messagePopup("External calibration failed",
                               "External calibration failed: " + why +
                                   ". Check that the probe was left in OPEN, then touched that resistor, and "
                                   "calibrate again.\n\n" + stays);
        return -1;
    }
    // The kept values are replaced only here, once both ways of failing have returned.
    keepExternalCal(c, measured);
    checkCalibrationKind(p.ui, true);
    appendToMessageLog(p.ui, "> External calibration... DONE!\n");
    storeCalibration(p, true, s, true);
    return 1;
}

}  // namespace kelvaro
