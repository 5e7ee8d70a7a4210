// Model detection on every simulated model, and the per-model timebase.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "instrument/instrument.h"
#include "instrument/model.h"
#include "instrument/protocol.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// The instrument opened and initialised as start-up does.
std::unique_ptr<Instrument> openOn(sim::SimulatedInstrument& instrument, ManualClock& clock, const Ending& ending)
{
    auto in = std::make_unique<Instrument>(instrument, clock, ending);
    // The link is opened before the device is initialised. Neither result is checked, so the
    // helper also returns an Instrument when the simulator has a fault, which the test of
    // unanswering links relies on.
    openUsbLink(*in);
    initDevice(*in);
    return in;
}

TEST(CountChannels, RecognisesEveryModel)
{
    struct Case {
        const char* model;
        int channels;
    };
    const Case cases[] = {{"Q2", 2}, {"Q4", 4}, {"Q8", 8}, {"Q12", 12}, {"Q16", 16}, {"Q20", 20}};
    for (const Case& c : cases) {
        // Each model gets its own clock, simulator and Ending, declared before the Instrument that
        // is built on them and so destroyed after it.
        ManualClock clock;
        sim::SimOptions o;
        o.model = *sim::findModel(c.model);
        sim::SimulatedInstrument instrument(clock, o);
        Ending ending;
        auto p = openOn(instrument, clock, ending);
        EXPECT_EQ(countChannels(*p), 1);
        EXPECT_EQ(p->cal.channels, c.channels) << c.model;
        EXPECT_STREQ(p->cal.model, c.model);
    }
}

TEST(CountChannels, ALinkThatDoesNotAnswerLeavesTheModelUnknown)
{
    for (sim::Fault fault : {sim::Fault::Silent, sim::Fault::Garbage}) {
        ManualClock clock;
        sim::SimOptions o;
        o.fault = fault;
        sim::SimulatedInstrument instrument(clock, o);
        Ending ending;
        auto p = openOn(instrument, clock, ending);
        // The result is left unchecked; what is fixed here is the state after the call.
        countChannels(*p);
        // 0 stands for an unknown model, the count for which scaleRiseTime falls back to the
        // 4-channel defaults.
        EXPECT_EQ(p->cal.channels, 0);
        EXPECT_STREQ(p->cal.model, "");
    }
}

TEST(ScaleTimebase, LoadsRowZero)
{
    // No simulator and no openOn here: the row loads without the link being opened or the channels
    // counted.
    test::RecordingLink link;
    ManualClock clock;
    Ending ending;
    Instrument in(link, clock, ending);
    // Set to something other than 0, so the 0 expected below shows that the call itself selects
    // the row.
    in.cal.calMode = 3;
    EXPECT_EQ(scaleTimebase(in), 1);
    const CalState& c = in.cal;
    EXPECT_EQ(c.calMode, 0);
    EXPECT_DOUBLE_EQ(c.timebase, 7.5e-08);
    EXPECT_DOUBLE_EQ(c.calWindow, 1.2e-08);
    EXPECT_DOUBLE_EQ(c.calIncrement, 9.0);
    EXPECT_EQ(c.edgeIdx, 205);
}

}  // namespace
}  // namespace kelvaro
