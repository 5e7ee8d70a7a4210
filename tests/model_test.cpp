// Model detection on every simulated model, and the per-model timebase and defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "program/program.h"
#include "instrument/model.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "program/accessors.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

std::unique_ptr<Program> openOn(sim::SimulatedInstrument& instrument, ManualClock& clock)
{
    auto p = std::make_unique<Program>(instrument, clock);
    test::loadPanels(*p);
    usbftdi_open(*p);
    initDevice(*p);
    return p;
}

TEST(CountChannels, RecognisesEveryModel)
{
    struct Case {
        const char* model;
        int channels;
    };
    const Case cases[] = {{"Q2", 2}, {"Q4", 4}, {"Q8", 8}, {"Q12", 12}, {"Q16", 16}, {"Q20", 20}};
    for (const Case& c : cases) {
        ManualClock clock;
        sim::SimOptions o;
        o.model = *sim::findModel(c.model);
        sim::SimulatedInstrument instrument(clock, o);
        auto p = openOn(instrument, clock);
        EXPECT_EQ(countChannels(*p), 1);
        EXPECT_EQ(p->state.cal.channels, c.channels) << c.model;
        EXPECT_STREQ(p->state.cal.model, c.model);
    }
}

TEST(CountChannels, ALinkThatDoesNotAnswerLeavesTheModelUnknown)
{
    for (sim::Fault fault : {sim::Fault::Silent, sim::Fault::Garbage}) {
        ManualClock clock;
        sim::SimOptions o;
        o.fault = fault;
        sim::SimulatedInstrument instrument(clock, o);
        auto p = openOn(instrument, clock);
        countChannels(*p);
        EXPECT_EQ(p->state.cal.channels, 0);
        EXPECT_STREQ(p->state.cal.model, "");
    }
}

TEST(ScaleTimebase, LoadsRowZero)
{
    test::RecordingLink link;
    ManualClock clock;
    Program p(link, clock);
    p.state.cal.calMode = 3;
    EXPECT_EQ(scaleTimebase(p), 1);
    const CalState& c = p.state.cal;
    EXPECT_EQ(c.calMode, 0);
    EXPECT_DOUBLE_EQ(c.timebase, 7.5e-08);
    EXPECT_DOUBLE_EQ(c.calWindow, 1.2e-08);
    EXPECT_DOUBLE_EQ(c.calIncrement, 9.0);
    EXPECT_EQ(c.edgeIdx, 205);
}

TEST(ScaleRiseTime, PerModelDefaults)
{
    struct Case {
        int channels;
        int filterWidth;
        double xStart, xEnd, couponStart, couponEnd, minCouponWidth;
        const char* ch2Label;
    };
    const Case cases[] = {
        {2, 35, 40, 80, 45, 57, 2.0, "Single-ended CH1-"},
        {4, 200, 110, 150, 132, 144, 4.0, "Single-ended CH2+"},
        {0, 200, 110, 150, 132, 144, 4.0, "Single-ended CH2+"},   // model unknown
    };
    for (const Case& c : cases) {
        test::RecordingLink link;
        ManualClock clock;
        Program p(link, clock);
        test::loadPanels(p);
        p.state.cal.channels = c.channels;
        p.state.settings.xZero = 5.0;
        EXPECT_EQ(scaleRiseTime(p), 1);
        const SettingsState& s = p.state.settings;
        EXPECT_EQ(s.filterWidth, c.filterWidth);
        EXPECT_EQ(getFilterWidth(p), c.filterWidth);
        EXPECT_EQ(s.xStart, c.xStart);
        EXPECT_EQ(s.xEnd, c.xEnd);
        EXPECT_EQ(s.couponStart, c.couponStart);
        EXPECT_EQ(s.couponEnd, c.couponEnd);
        EXPECT_EQ(s.xStartDefault, c.xStart);
        EXPECT_EQ(s.couponEndDefault, c.couponEnd);
        // The panel shows them from the zero.
        EXPECT_EQ(getXStart(p), c.xStart - 5.0);
        EXPECT_EQ(getCouponEnd(p), c.couponEnd - 5.0);
        EXPECT_EQ(s.minCouponWidth[3], c.minCouponWidth);
        EXPECT_EQ(p.ui.menuItemName(MENUBAR_CHANNEL_CH2), c.ch2Label);
    }
}

}  // namespace
}  // namespace kelvaro
