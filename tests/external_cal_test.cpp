#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instrument/calibration.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/external_cal.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using sim::Fixture;
using test::ProgramBench;

const char kConfirmText[] =
    "Do you want to calibrate externally to the CS-1 Calibration Standards Substrate?\n\n"
    "IMPORTANT: connect the instrument to power via USB for at least 15 minutes before performing "
    "external calibration.";

struct Popup {
    const char* title;
    const char* twoChannel;
    const char* larger;
    Fixture fixture;   // where the operator puts the probes when it shows
};

const char kStepChoice[] = "\n\nYes measures. No cancels the external calibration; the calibration in force stays.";

// Each step asks Yes to measure or No to cancel.
const Popup kPopups[] = {
    {"Step 1 of 4: Leave the differential probe in OPEN",
     "Leave the PR-2D Differential Probe in OPEN, disconnected from all coupons and resistors.",
     "Leave the PP-1D Differential Pencil Probe in OPEN, disconnected from all coupons and resistors.",
     Fixture::ProbeOpen},
    {"Step 2 of 4: Connect the differential probe to the LOAD RESISTOR",
     "Connect the PR-2D Differential Probe to the 100 Ohm Differential LOAD RESISTOR.",
     "Connect the PP-1D Differential Pencil Probe to the 100 Ohm Differential LOAD RESISTOR.",
     Fixture::Load100Differential},
    {"Step 3 of 4: Leave the single-ended probe in OPEN",
     "Leave the PR-2S Single-ended Probe in OPEN, disconnected from all coupons and resistors.",
     "Leave the PP-1S Single-ended Pencil Probe in OPEN, disconnected from all coupons and resistors.",
     Fixture::ProbeOpen},
    {"Step 4 of 4: Connect the single-ended probe to the LOAD RESISTOR",
     "Connect the PR-2S Single-ended Probe to the 50 Ohm Single-ended LOAD RESISTOR.",
     "Connect the PP-1S Single-ended Pencil Probe to the 50 Ohm Single-ended LOAD RESISTOR.",
     Fixture::Load50SingleEnded},
};

struct ExternalCal {
    explicit ExternalCal(const char* model) : b(test::modelOptions(model)) {}

    // The operator does what each popup says; busy tells whether the main panel showed the busy
    // cursor while the popup was up.
    void followPopups()
    {
        b.desktop.onConfirm = [this](const std::string& title) {
            busyDuringPopups = busyDuringPopups || p.ui.busyCursor(PANEL);
            for (const Popup& popup : kPopups)
                if (title == popup.title) b.instrument.setFixture(popup.fixture);
        };
    }

    // The mean impedance past the probe tip, on the absolute axis.
    double impedancePastTheTip() const
    {
        const double tip = b.instrument.model().probeTipX;
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < kRecordLength; ++i)
            if (p.state.wfm.wfmDataX[i] > tip + 1.0) {
                sum += p.state.wfm.wfmDataCombined[0][i];
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    }

    void tick()
    {
        b.clock.advance(1.0);
        onAsyncTimer(p);
    }

    ProgramBench b;
    Program& p = b.start();
    bool busyDuringPopups = false;
};

std::pair<uint8_t, uint8_t> port(const Program& p, int pair, int sampler)
{
    return {p.instrument.link.stimulusPortCode[pair], p.instrument.link.samplerPortCode[sampler]};
}

struct DialogueCase {
    const char* model;
    int channel;
    std::vector<std::pair<int, int>> ports;   // pair and sampler of every selection, in order
};

TEST(ExternalCalibration, DialogueMeasuresBothProbesOpenThenOnTheirLoads)
{
    const DialogueCase cases[] = {
        // Delay diff, delay SE, diff open, diff load (4 then 5), SE open, SE load (14/15), back.
        {"Q4", kChanDiff, {{2, 4}, {7, 14}, {2, 4}, {2, 5}, {7, 14}, {7, 15}, {2, 4}}},
        {"Q4", kChanCh2, {{2, 4}, {7, 14}, {2, 4}, {2, 5}, {7, 14}, {7, 15}, {7, 15}}},
        // The two-channel model has both probes on pair 2.
        {"Q2", kChanCh1, {{2, 4}, {2, 4}, {2, 4}, {2, 5}, {2, 4}, {2, 5}, {2, 4}}},
    };
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " channel " + std::to_string(c.channel));
        ExternalCal e(c.model);
        Program& p = e.p;
        setChan(p, c.channel);
        e.followPopups();
        const size_t portsBefore = e.b.tap.portSelections().size();
        const std::string log = e.b.log();

        EXPECT_EQ(setExtCal(p, 1), 1);

        const auto confirms = e.b.desktop.askedOf(ScriptedDesktop::Kind::Confirm);
        ASSERT_EQ(confirms.size(), 5u);
        EXPECT_EQ(confirms[0].title, "Starting external calibration");
        EXPECT_EQ(confirms[0].text, kConfirmText);
        EXPECT_TRUE(e.b.desktop.askedOf(ScriptedDesktop::Kind::Message).empty());
        const bool twoChannel = p.instrument.cal.channels == 2;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(confirms[i + 1].title, kPopups[i].title);
            EXPECT_EQ(confirms[i + 1].text, std::string(twoChannel ? kPopups[i].twoChannel : kPopups[i].larger) + kStepChoice);
            EXPECT_FALSE(confirms[i + 1].noByDefault);
        }

        std::vector<std::pair<uint8_t, uint8_t>> expected;
        for (auto [pair, sampler] : c.ports) expected.push_back(port(p, pair, sampler));
        const auto all = e.b.tap.portSelections();
        EXPECT_EQ(std::vector(all.begin() + static_cast<long>(portsBefore), all.end()), expected);

        EXPECT_EQ(e.b.log(), log + "> External calibration... DONE!\n");
        EXPECT_EQ(getExtCal(p.ui), 1);
        EXPECT_FALSE(p.ui.isMenuChecked(MENUBAR_CAL_INTCAL));
        EXPECT_FALSE(e.busyDuringPopups);
        EXPECT_FALSE(p.ui.busyCursor(PANEL));
        EXPECT_EQ(getLED(p.ui), 0);

        // What was kept: the open probe's reflection on the calibration record, and amplitudes
        // near the step's 1000 counts on the loads.
        const CalState& k = p.instrument.cal;
        EXPECT_GT(k.extOpenIdxDiff, 0);
        EXPECT_LT(k.extOpenIdxDiff, 1023 - 42);
        EXPECT_GT(k.extOpenIdxSE, 0);
        for (double v : {k.extVamplCoaxDiff, k.extVamplTwinaxDiff, k.extVamplCoaxSE, k.extVamplTwinaxSE})
            EXPECT_NEAR(v, 1000.0, 60.0);
        if (twoChannel) {
            EXPECT_NEAR(k.extCalDelaySE, k.extCalDelayDiff, k.calIncrement);
        }
        // The procedure leaves the second row of its pair loaded.
        EXPECT_EQ(k.calWindow, k.calWindowArr[twoChannel ? 3 : 1]);
    }
}

TEST(ExternalCalibration, KeptValuesMakeTheLoadsReadTheirImpedanceAfterTheRequestedRecalibration)
{
    for (const char* model : {"Q4", "Q2"}) {
        SCOPED_TRACE(model);
        ExternalCal e(model);
        Program& p = e.p;
        registerCallbacks(p);
        e.followPopups();

        p.ui.menuSelected(MENUBAR_CAL_EXTCAL);
        ASSERT_EQ(getExtCal(p.ui), 1);
        EXPECT_FALSE(p.timer.isSuspended());
        EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Reported);

        // The requested recalibration installs the differential values and the load reads 100.
        e.b.instrument.setFixture(Fixture::Load100Differential);
        const std::string log = e.b.log();
        e.tick();
        const CalState& c = p.instrument.cal;
        EXPECT_EQ(c.vamplCoax, c.extVamplCoaxDiff);
        EXPECT_EQ(c.vamplTwinax, c.extVamplTwinaxDiff);
        EXPECT_EQ(c.calDelay, c.extCalDelayDiff);
        EXPECT_EQ(e.b.log(), log);   // the installed values are not reported as a recalibration
        EXPECT_NEAR(e.impedancePastTheTip(), 100.0, 1.0);

        // Single-ended: the channel's recalibration installs the single-ended values.
        p.ui.menuSelected(MENUBAR_CHANNEL_CH1);
        e.b.instrument.setFixture(Fixture::Load50SingleEnded);
        e.tick();
        EXPECT_EQ(c.vamplCoax, c.extVamplCoaxSE);
        EXPECT_EQ(c.calDelay, c.extCalDelaySE);
        EXPECT_NEAR(e.impedancePastTheTip(), 50.0, 1.0);

        // Recalibrate repeats the dialogue while external calibration is selected, not after
        // Internal Calibration.
        p.ui.menuSelected(MENUBAR_CAL_RECALIBRATE);
        EXPECT_EQ(e.b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).size(), 10u);
        p.ui.menuSelected(MENUBAR_CAL_INTCAL);
        EXPECT_EQ(getExtCal(p.ui), 0);
        EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_CAL_INTCAL));
        p.ui.menuSelected(MENUBAR_CAL_RECALIBRATE);
        EXPECT_EQ(e.b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).size(), 10u);
        EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Reported);
    }
}

TEST(ExternalCalibration, DecliningChangesNothing)
{
    ExternalCal e("Q4");
    Program& p = e.p;
    const size_t ports = e.b.tap.portSelections().size();
    const std::string log = e.b.log();
    const int records = e.b.instrument.recordsAnswered();
    e.b.desktop.confirmAnswers = {0};

    EXPECT_EQ(setExtCal(p, 1), -1);
    EXPECT_EQ(e.b.tap.portSelections().size(), ports);
    EXPECT_EQ(e.b.instrument.recordsAnswered(), records);
    EXPECT_TRUE(e.b.desktop.askedOf(ScriptedDesktop::Kind::Message).empty());
    EXPECT_EQ(e.b.log(), log);
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_CAL_INTCAL));
    EXPECT_EQ(getExtCal(p.ui), 0);
    EXPECT_EQ(p.instrument.cal.extVamplCoaxDiff, 0.0);
}

// A probe not left open fails the calibration, saying in a popup which standard gave no usable
// amplitude; the calibration in force stays, internal or external, with the values kept before,
// and no recalibration is reported after it.
TEST(ExternalCalibration, ProbeNotLeftOpenFailsNamingTheStandardAndKeepsWhatWasInForce)
{
    for (const bool externalBefore : {true, false}) {
        SCOPED_TRACE(externalBefore ? "external in force" : "internal in force");
        ExternalCal e("Q4");
        Program& p = e.p;
        registerCallbacks(p);
        e.followPopups();
        ASSERT_EQ(setExtCal(p, 1), 1);
        if (!externalBefore) {
            ASSERT_EQ(setExtCal(p, 0), 1);
        }
        const CalState before = p.instrument.cal;

        // The operator leaves the differential probe on its load at the OPEN step: no open end is
        // found, so the load steps have no place to read the amplitude.
        e.b.desktop.onConfirm = [&](const std::string&) { e.b.instrument.setFixture(Fixture::Load100Differential); };
        const std::string log = e.b.log();
        const std::string stays = externalBefore ? "The external calibration kept before stays in force."
                                                 : "Internal calibration stays in force.";
        p.ui.menuSelected(externalBefore ? MENUBAR_CAL_RECALIBRATE : MENUBAR_CAL_EXTCAL);
        e.tick();
        EXPECT_EQ(e.b.log(), log + "> External calibration FAILED: the 100 Ohm Differential LOAD RESISTOR gave no usable "
                                   "amplitude. " + stays + "\n");
        const auto messages = e.b.desktop.askedOf(ScriptedDesktop::Kind::Message);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "External calibration failed");
        EXPECT_EQ(messages[0].text, "External calibration failed: the 100 Ohm Differential LOAD RESISTOR gave no usable "
                                    "amplitude. Check that the probe was left in OPEN, then touched that resistor, and "
                                    "calibrate again.\n\n" + stays);
        EXPECT_EQ(getExtCal(p.ui), externalBefore ? 1 : 0);
        EXPECT_EQ(p.ui.isMenuChecked(MENUBAR_CAL_INTCAL), !externalBefore);
        EXPECT_FALSE(p.ui.busyCursor(PANEL));
        EXPECT_EQ(getLED(p.ui), 0);
        const CalState& c = p.instrument.cal;
        EXPECT_EQ(c.extVamplCoaxDiff, before.extVamplCoaxDiff);
        EXPECT_EQ(c.extVamplTwinaxSE, before.extVamplTwinaxSE);
        EXPECT_EQ(c.extCalDelayDiff, before.extCalDelayDiff);
        EXPECT_EQ(c.extOpenIdxDiff, before.extOpenIdxDiff);
        // The calibration in force goes on with its own row.
        EXPECT_EQ(c.calWindow, c.calWindowArr[externalBefore ? 1 : 0]);
        EXPECT_EQ(c.edgeIdx, c.edgeIdxArr[externalBefore ? 1 : 0]);
    }
}

// Settings recalled with external calibration (at start, say) use the one this bench kept in the
// store, saying from when, while it is within its year; after that, the dialogue runs again.
TEST(ExternalCalibration, AKeptCalibrationWithinItsIntervalIsUsedAgain)
{
    ExternalCal e("Q4");
    Program& p = e.p;
    e.followPopups();
    ASSERT_EQ(setExtCal(p, 1), 1);
    const CalState measured = p.instrument.cal;
    ASSERT_EQ(setExtCal(p, 0), 1);
    CalState& c = p.instrument.cal;
    c.extVamplCoaxDiff = c.extVamplTwinaxSE = 0;
    c.extCalDelayDiff = c.extOpenIdxSE = 0;
    const size_t asked = e.b.desktop.asked.size();
    const std::string log = e.b.log();

    e.b.clock.setDateTime({2027, 12, 14, 9, 5, 6, 0});   // a second short of a year
    EXPECT_EQ(setExtCal(p, kExtCalKeptOrMeasure), 1);
    EXPECT_EQ(e.b.desktop.asked.size(), asked);
    EXPECT_EQ(e.b.log(),
              log + "> External calibration of 2026-12-14 09:05 in use (kept). Calibration > Recalibrate measures it again.\n");
    EXPECT_EQ(getExtCal(p.ui), 1);
    EXPECT_EQ(c.extVamplCoaxDiff, measured.extVamplCoaxDiff);
    EXPECT_EQ(c.extVamplTwinaxSE, measured.extVamplTwinaxSE);
    EXPECT_EQ(c.extCalDelayDiff, measured.extCalDelayDiff);
    EXPECT_EQ(c.extOpenIdxSE, measured.extOpenIdxSE);
    EXPECT_EQ(c.calWindow, c.calWindowArr[1]);

    e.b.clock.setDateTime({2027, 12, 14, 9, 5, 7, 0});   // a year: measured again
    EXPECT_EQ(setExtCal(p, kExtCalKeptOrMeasure), 1);
    EXPECT_EQ(e.b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).size(), 10u);
}

// Cancel at any step keeps what was in force and measures nothing after it.
TEST(ExternalCalibration, CancelAtAStepKeepsWhatWasInForce)
{
    for (size_t step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        ExternalCal e("Q4");
        Program& p = e.p;
        e.followPopups();
        const CalState before = p.instrument.cal;
        e.b.desktop.confirmAnswers = {1, 1, 1, 1, 1};
        e.b.desktop.confirmAnswers[step] = 0;
        const std::string log = e.b.log();
        EXPECT_EQ(setExtCal(p, 1), -1);
        EXPECT_EQ(e.b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).size(), step + 1);
        EXPECT_EQ(e.b.log(), log + "> External calibration cancelled. Internal calibration stays in force.\n");
        EXPECT_TRUE(e.b.desktop.askedOf(ScriptedDesktop::Kind::Message).empty());
        EXPECT_EQ(getExtCal(p.ui), 0);
        EXPECT_FALSE(p.ui.busyCursor(PANEL));
        EXPECT_EQ(getLED(p.ui), 0);
        EXPECT_EQ(p.instrument.cal.extVamplCoaxDiff, before.extVamplCoaxDiff);
        EXPECT_EQ(p.instrument.cal.calWindow, p.instrument.cal.calWindowArr[0]);
    }
}

TEST(ExternalCalibration, InternalSelectionLoadsTheModelsFirstRowAndNothingElse)
{
    for (const auto& [model, row] : {std::pair{"Q2", 2}, std::pair{"Q4", 0}}) {
        SCOPED_TRACE(model);
        ExternalCal e(model);
        Program& p = e.p;
        CalState& c = p.instrument.cal;
        c.calWindow = c.calGuard = c.calIncrement = 0.0;
        const size_t writes = e.b.tap.writes.size();
        const std::string log = e.b.log();

        EXPECT_EQ(setExtCal(p, 0), 1);
        EXPECT_EQ(c.calWindow, c.calWindowArr[row]);
        EXPECT_EQ(c.calGuard, c.calGuardArr[row]);
        EXPECT_GT(c.calIncrement, 0.0);
        EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_CAL_INTCAL));
        EXPECT_FALSE(p.ui.isMenuChecked(MENUBAR_CAL_EXTCAL));
        EXPECT_EQ(e.b.tap.writes.size(), writes);
        EXPECT_EQ(e.b.log(), log);
        EXPECT_TRUE(e.b.desktop.asked.empty());
    }
}

}  // namespace
}  // namespace kelvaro
