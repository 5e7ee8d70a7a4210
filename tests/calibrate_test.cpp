// Recalibration of the selected channel's pair on the simulated instrument, as the panel asks
// for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instrument/port_codes.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "program/accessors.h"
#include "program/calibrate.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

using Bytes = std::vector<uint8_t>;

// A program on a simulated instrument of a given model, with every write recorded.
struct SimProgram {
    // The results of openUsbLink and initDevice are not checked, so a Silent instrument still
    // yields a usable program. The panels are loaded before the message box is emptied, and log()
    // then starts from an empty text in each test.
    explicit SimProgram(const char* model, sim::Fault fault = sim::Fault::None)
    {
        sim::SimOptions o;
        o.model = *sim::findModel(model);
        o.fault = fault;
        instrument = std::make_unique<sim::SimulatedInstrument>(clock, o);
        tap = std::make_unique<test::TapLink>(*instrument);
        program = std::make_unique<Program>(*tap, clock);
        test::loadPanels(*program);
        program->ui.setText(PANEL, PANEL_MESSAGE, "");
        openUsbLink(program->instrument);
        initDevice(program->instrument);
    }
    // Unchecks all three channel items first, because setChan is called only for codes from 0 up;
    // -1 therefore leaves no channel selected.
    void selectChannel(int code)
    {
        for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) program->ui.setMenuChecked(i, false);
        if (code >= 0) setChan(*program, code);
    }
    std::string log() const { return program->ui.getText(PANEL, PANEL_MESSAGE); }

    // Members are destroyed in reverse order, so the program goes before the tap, the instrument
    // and the clock it was built on. Keep this order.
    ManualClock clock;
    std::unique_ptr<sim::SimulatedInstrument> instrument;
    std::unique_ptr<test::TapLink> tap;
    std::unique_ptr<Program> program;
};

// Both arguments are indexes into the port code tables, not the codes themselves; the result has
// the form portSelections() reports.
std::pair<uint8_t, uint8_t> ports(int pair, int sampler)
{
    return {kStimulusPortCode[pair], kSamplerPortCode[sampler]};
}

TEST(Calibrate, MeasuresTheSelectedSamplerFirstThenItsPartnerAndReselects)
{
    // Each row lists the selected sampler, its partner and the selected one again. Partners are an
    // even number and the next odd one, so Q8 with CH2 gives 15, 14, 15.
    struct Case {
        const char* model;
        int channels;
        int chan;
        std::vector<std::pair<uint8_t, uint8_t>> selections;
    };
    const Case cases[] = {
        {"Q8", 8, kChanCh2, {ports(7, 15), ports(7, 14), ports(7, 15)}},
        {"Q8", 8, kChanCh1, {ports(7, 14), ports(7, 15), ports(7, 14)}},
        {"Q4", 4, kChanDiff, {ports(2, 4), ports(2, 5), ports(2, 4)}},
        {"Q2", 2, kChanCh2, {ports(2, 5), ports(2, 4), ports(2, 5)}},
        {"Q2", 2, kChanCh1, {ports(2, 4), ports(2, 5), ports(2, 4)}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.model) + " " + std::to_string(cs.chan));
        SimProgram sp(cs.model);
        Program& p = *sp.program;
        CalState& c = p.instrument.cal;
        c.channels = cs.channels;
        sp.selectChannel(cs.chan);
        // Zeroed so that the positive amplitudes checked below can only come from this
        // calibration.
        c.vamplCoax = c.vamplTwinax = 0.0;
        sp.tap->writes.clear();
        const int64_t before = sp.clock.nowMicros();

        EXPECT_EQ(calibrate(p, 1), 1);
        EXPECT_EQ(sp.tap->portSelections(), cs.selections);
        EXPECT_EQ(sp.log(), "> Recalibration... DONE!\n");
        EXPECT_GT(c.vamplCoax, 0.0);
        EXPECT_GT(c.vamplTwinax, 0.0);
        EXPECT_EQ(getLED(p.ui), 0);
        // Measured on the manual clock, which calibrate must move on by at least one second.
        EXPECT_GE(sp.clock.nowMicros() - before, 1'000'000);
        EXPECT_EQ(p.instrument.link.samplerPort, cs.selections.back().second);

        // The delay found puts the edge of a calibration record read from it at edgeIdx.
        // The even sampler of the pair sets the delay.
        const auto& even = cs.chan % 2 == 0 ? cs.selections[0] : cs.selections[1];
        // The calibration ended on the selected sampler, which is the odd one for CH2, so the even
        // one has to be selected again before reading.
        sendChannelSetup(p.instrument, even.first, even.second);
        const int offset = getOffset(p.instrument);
        readData(p.instrument, 9, c.calDelay, offset, 1);
        // The search stops at 1023 when no sample reaches 500, which keeps the index inside the
        // record. One sample of deviation from edgeIdx is accepted.
        int a = 0;
        while (a < 1023 && p.instrument.raw.rawWaveform[a] < 500) ++a;
        EXPECT_NEAR(a, c.edgeIdx, 1);
    }
}

TEST(Calibrate, ExternalCalibrationRestoresKeptValuesWithoutMeasuring)
{
    for (int chan : {kChanDiff, kChanCh1}) {
        SimProgram sp("Q4");
        Program& p = *sp.program;
        CalState& c = p.instrument.cal;
        sp.selectChannel(chan);
        p.ui.setMenuChecked(MENUBAR_CAL_INTCAL, false);
        p.ui.setMenuChecked(MENUBAR_CAL_EXTCAL, true);
        // All six values differ, so a mix-up of the differential and single-ended sets, or of Coax
        // and Twinax, shows in the checks.
        c.extVamplCoaxDiff = 1.1, c.extVamplTwinaxDiff = 1.2, c.extCalDelayDiff = 13;
        c.extVamplCoaxSE = 2.1, c.extVamplTwinaxSE = 2.2, c.extCalDelaySE = 23;
        // A marker that a measured baseline would overwrite; it must still be 77 at the end.
        c.vstartCoax = c.vstartTwinax = 77.0;
        sp.tap->writes.clear();

        EXPECT_EQ(calibrate(p, 1), 1);
        const int pair = chan == kChanDiff ? 2 : 7;
        const auto sel = ports(pair, chan);
        // The port selection is the only traffic: no window is set and no record is requested.
        EXPECT_EQ(sp.tap->writes, (std::vector<Bytes>{{'p'}, {sel.first, sel.second}}));
        EXPECT_EQ(sp.log(), "");
        EXPECT_EQ(getLED(p.ui), 0);
        const bool diff = chan == kChanDiff;
        EXPECT_EQ(c.vamplCoax, diff ? 1.1 : 2.1);
        EXPECT_EQ(c.vamplTwinax, diff ? 1.2 : 2.2);
        EXPECT_EQ(c.calDelay, diff ? 13 : 23);
        EXPECT_EQ(c.vstartCoax, 77.0);
    }
}

TEST(Calibrate, ReportsFailureWhenNothingAnswersOrNoChannelIsSelected)
{
    SimProgram silent("Q4", sim::Fault::Silent);
    silent.selectChannel(kChanDiff);
    // The return value is 1 here just as after a success, so the failure shows only in the
    // message.
    EXPECT_EQ(calibrate(*silent.program, 1), 1);
    EXPECT_EQ(silent.log(), "> Recalibration... FAILED!\n");
    EXPECT_EQ(getLED(silent.program->ui), 0);
    // With 0 as second argument the calibration runs silently: the log still holds just the one
    // line from the call before.
    calibrate(*silent.program, 0);
    EXPECT_EQ(silent.log(), "> Recalibration... FAILED!\n");

    SimProgram none("Q4");
    none.selectChannel(-1);
    none.tap->writes.clear();
    EXPECT_EQ(calibrate(*none.program, 1), 1);
    // Without a selected channel the failure is reported before anything is sent to the
    // instrument.
    EXPECT_TRUE(none.tap->writes.empty());
    EXPECT_EQ(none.log(), "> Recalibration... FAILED!\n");
}

}  // namespace
}  // namespace kelvaro
