// The simulated instrument: its protocol, its models, its levels and its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "instrument/cal_table.h"
#include "instrument/model.h"
#include "instrument/port_codes.h"
#include "instrument/protocol.h"
#include "instrument/sim/front_end.h"
#include "instrument/sim/simulated_instrument.h"
#include "instrument/usb_serial.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using sim::Fault;
using sim::Fixture;
using sim::SimOptions;
using sim::SimulatedInstrument;
using test::firstAtOrAbove;
using test::mean;
using Bench = test::SimBench;

sim::ModelSpec model(const char* name)
{
    return sim::findModel(name).value();
}

TEST(SimulatedInstrument, OpenResults)
{
    struct Case {
        const char* name;
        Fault fault;
        int result;
        int opened;
        int64_t waitedMicros;   // on the manual clock
    };
    // A silent device costs the two identify reads their 200 ms each.
    for (const Case& c : {Case{"answering", Fault::None, 1, 1, 0},
                          Case{"no device", Fault::NoDevice, -1, 0, 0},
                          Case{"silent", Fault::Silent, -6, 1, 400000},
                          Case{"garbage", Fault::Garbage, -6, 1, 0}}) {
        SCOPED_TRACE(c.name);
        SimOptions o;
        o.fault = c.fault;
        Bench b(o);
        EXPECT_EQ(openUsbLink(*b.in), c.result);
        EXPECT_EQ(b.in->link.ftdiopened, c.opened);
        EXPECT_EQ(b.clock.nowMicros(), c.waitedMicros);
        EXPECT_EQ(b.instrument->bytesQueued(), 0u);  // nothing left over for the next command
    }
}

TEST(SimulatedInstrument, IdentifiesItsModel)
{
    ManualClock clock;
    SimOptions o;
    o.model = model("Q12");
    SimulatedInstrument sim(clock, o);
    ASSERT_TRUE(sim.open());
    const uint8_t i = 'i';
    size_t n = 0;
    ASSERT_TRUE(sim.write(&i, 1, &n));
    uint8_t text[16];
    ASSERT_TRUE(sim.read(text, 16, &n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), n), "RIR Ezidozev Q12");
}

// The model probe's pairs and samplers, in its order.
constexpr int kProbePair[6] = {2, 7, 1, 0, 3, 4};

TEST(SimulatedInstrument, EachModelAnswersOnItsOwnSamplers)
{
    const char* names[6] = {"Q2", "Q4", "Q8", "Q12", "Q16", "Q20"};
    for (int m = 0; m < 6; ++m) {
        SimOptions o;
        o.model = model(names[m]);
        Bench b(o);
        ASSERT_EQ(b.open(), 1);
        for (int probe = 0; probe < 6; ++probe) {
            const int pair = kProbePair[probe];
            const Record& r = b.record(pair, 2 * pair, 9, 0);
            const double rise = *std::max_element(r.begin(), r.end()) - *std::min_element(r.begin(), r.end());
            // Model m has the pairs of probes 0..m; any other sampler reads flat.
            EXPECT_EQ(rise > 800, probe <= m) << names[m] << " probe " << probe << " rise " << rise;
        }
        // A sampler does not see another pair's stimulus: pair 7's step, pair 2's sampler 4.
        const Record& r = b.record(7, 4, 9, 0);
        EXPECT_LT(*std::max_element(r.begin(), r.end()), 30) << names[m];
    }
}

// Where the internal step lies on a calibration record, and the levels around it: the
// edge after the earliest accepted sample, a flat baseline before, about 1000 counts after,
// and no second threshold crossing (3 x 500 counts) while the probe end is out of view.
TEST(SimulatedInstrument, StepEdgeAndLevelsWhereCalibrationLooks)
{
    struct Row {
        int step, earliestEdge, guard;
        double avgEnd;
    };
    const Row rows[2] = {{9, 205, 187, 1.75}, {23, 171, 478, 2.05}};
    for (const char* name : {"Q2", "Q4", "Q20"}) {
        SimOptions o;
        o.model = model(name);
        o.fixture = Fixture::Load100Differential;
        Bench b(o);
        ASSERT_EQ(b.open(), 1);
        for (int sampler : {4, 5}) {
            const Row& row = rows[0];
            const Record r = b.record(2, sampler, row.step, 0);
            const int a = firstAtOrAbove(r, 500);
            SCOPED_TRACE(testing::Message() << name << " sampler " << sampler << " edge " << a);
            EXPECT_GT(a, row.earliestEdge + 100);
            EXPECT_NEAR(mean(r, 200, a - row.guard / 10), 0.0, 1.0);
            const double level = mean(r, a + row.guard, a + static_cast<int>(row.avgEnd * row.guard));
            EXPECT_NEAR(level, sim::samplerAmplitude(sampler), 3.0);
            EXPECT_GT(level, 900);
            EXPECT_LT(level, 1100);
            EXPECT_EQ(firstAtOrAbove(r, 1500, a), 1023);
        }
        // On a 30 ns record the edge comes after sample 171, the open probe's reflection
        // crosses 1500 counts at the probe end, and a load there reads the step's level
        // 30 to 42 samples later: where external calibration measures.
        const Record& r = b.record(2, 4, rows[1].step, 0);
        const int a = firstAtOrAbove(r, 500);
        EXPECT_GT(a, rows[1].earliestEdge + 10) << name;
        const int openAt = firstAtOrAbove(r, 1500, a);  // the load never reaches it
        EXPECT_EQ(openAt, 1023) << name;
        b.instrument->setFixture(Fixture::ProbeOpen);
        const Record open = b.record(2, 4, rows[1].step, 0);
        const int crossing = firstAtOrAbove(open, 1500, a);
        const double tipTicks = sim::ticksAt(2, o.model.probeTipX);
        EXPECT_NEAR(crossing, tipTicks / rows[1].step, 2) << name;
        EXPECT_LT(crossing + 42, 1023) << name;
        b.instrument->setFixture(Fixture::Load100Differential);
        const Record onLoad = b.record(2, 4, rows[1].step, 0);
        EXPECT_NEAR(mean(onLoad, crossing + 30, crossing + 42), sim::samplerAmplitude(4), 5.0) << name;
    }
}

TEST(SimulatedInstrument, SameSeedSameRecords)
{
    auto bytesOf = [](uint64_t seed) {
        SimOptions o;
        o.seed = seed;
        Bench b(o);
        b.open();
        b.record(2, 4, 4, 14126);
        return b.in->raw.rawBytes;
    };
    EXPECT_EQ(bytesOf(7), bytesOf(7));
    EXPECT_NE(bytesOf(7), bytesOf(8));
}

TEST(SimulatedInstrument, AveragingReducesNoise)
{
    // Spread of 1 and of 16 averaged records on the flat cable before the probe end.
    auto spread = [](int averages) {
        Bench b;
        b.open();
        b.calibratePair(2);
        Sweep& s = b.sweep;
        s.xStart = 30;
        s.xEnd = 70;
        b.acquire(2, 4, averages);
        const Record& w = b.trace.wfmDataAvg;
        const double m = mean(w, 0, 1024);
        double sq = 0;
        for (double v : w) sq += (v - m) * (v - m);
        return std::sqrt(sq / 1024);
    };
    const double one = spread(1), sixteen = spread(16);
    EXPECT_GT(one, 0.1);
    EXPECT_NEAR(one / sixteen, 4.0, 1.0);
}

TEST(SimulatedInstrument, Faults)
{
    struct Case {
        const char* name;
        Fault fault;
        int at;                       // unplugAfter, or the record a one-off fault hits
        std::vector<int> results;     // of consecutive readRaw calls
        int64_t waitedMicros;
    };
    const std::vector<Case> cases{
        {"short record", Fault::ShortRecord, 0, {-2}, 200000},
        // Each missing acknowledgement ("a" and "r") costs one read timeout, nothing else.
        {"missing acknowledgement", Fault::MissingAck, 0, {1, 1}, 800000},
        {"unplugged after 2 records", Fault::UnpluggedAfterRecords, 2, {1, 1, -2, -2}, 4 * 200000},
        {"garbage", Fault::Garbage, 0, {1}, 0},
        {"second record short", Fault::ShortOneRecord, 2, {1, -2, 1}, 200000},
        // The stray byte shifts its record by one; the link's input discard drops what is left over.
        {"stray byte before the second record", Fault::StrayByte, 2, {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o;
        o.fault = c.fault;
        o.unplugAfter = c.at;
        o.faultRecord = c.at;
        ManualClock clock;
        SimulatedInstrument sim(clock, o);
        Ending ending;
        Instrument in(sim, clock, ending);
        ASSERT_TRUE(sim.open());
        in.link.ftdiopened = 1;
        for (int r : c.results) EXPECT_EQ(readRaw(in, 1024, 4, 14126), r);
        EXPECT_EQ(clock.nowMicros(), c.waitedMicros);
        if (c.fault == Fault::StrayByte) {
            EXPECT_EQ(sim.bytesQueued(), 0u);
        }
    }
}

TEST(SimulatedInstrument, NoDeviceMeansNoTraffic)
{
    SimOptions o;
    o.fault = Fault::NoDevice;
    Bench b(o);
    EXPECT_EQ(openUsbLink(*b.in), -1);
    b.trace.wfmDataAvg.fill(3.0);
    EXPECT_EQ(b.acquire(2, 4, 4), -1);
    EXPECT_EQ(b.instrument->recordsAnswered(), 0);
    EXPECT_EQ(b.trace.wfmDataAvg[0], 3.0);
    EXPECT_EQ(b.clock.nowMicros(), 0);
}

TEST(SimulatedInstrument, PacingTakesTheLineTime)
{
    SimOptions o;
    o.pacing = true;
    Bench b(o);
    b.in->link.ftdiopened = 1;
    ASSERT_TRUE(b.instrument->open());
    // "a" with its 4 bytes, the acknowledgement, "r", 2048 record bytes and the record's
    // acknowledgement: 2056 bytes of 10 bits at 435000 baud, 47.3 ms.
    EXPECT_EQ(readRaw(*b.in, 1024, 4, 14126), 1);
    EXPECT_NEAR(b.clock.nowMicros(), 2056 * 1e6 * 10 / 435000, 5);
}

TEST(SimulatedInstrument, FixtureChangesTheNextRecord)
{
    Bench b;
    b.open();
    b.calibratePair(2);
    Sweep& s = b.sweep;
    s.yUnits = 3;
    b.acquire(2, 4, 1);
    const double coupon = b.trace.wfmDataAvg[600];
    b.instrument->setFixture(Fixture::ProbeOpen);
    b.acquire(2, 4, 1);
    EXPECT_LT(coupon, 0.2);
    EXPECT_GT(b.trace.wfmDataAvg[600], 0.5);
}

// The touching and lifting probe: without a plan it touches 3 s and lifts 2 s from the moment the
// fixture was chosen; with one, it changes at the moments given; the fixtures' names read back.
TEST(SimulatedInstrument, ProbeTouchesAndLiftsOnTheClock)
{
    ManualClock clock;
    clock.advance(10.0);
    SimulatedInstrument sim(clock);
    sim.setFixture(Fixture::ProbeTouchLift);
    const auto at = [&](double seconds) {
        clock.advanceMicros(static_cast<int64_t>(std::llround((10.0 + seconds) * 1e6)) - clock.nowMicros());
        return sim.touching();
    };
    EXPECT_TRUE(at(0.0));
    EXPECT_TRUE(at(2.999));
    EXPECT_FALSE(at(3.0));
    EXPECT_FALSE(at(4.999));
    EXPECT_TRUE(at(5.0));
    sim.setContactCycle(1.0, 1.0);
    EXPECT_FALSE(at(5.0));     // 5 s after the choice: the sixth second, lifted
    const int64_t plan[] = {16'000'000, 17'000'000};
    sim.setContactPlan(plan, 2, true);
    EXPECT_TRUE(at(5.9));
    EXPECT_FALSE(at(6.0));
    EXPECT_TRUE(at(7.0));
    EXPECT_TRUE(at(100.0));

    for (const Fixture f : sim::kAllFixtures) EXPECT_EQ(sim::findFixture(sim::fixtureName(f)), f);
    EXPECT_EQ(sim::fixtureInContact(Fixture::ProbeTouchLift, true), Fixture::CouponDifferential);
    EXPECT_EQ(sim::fixtureInContact(Fixture::ProbeTouchLift, false), Fixture::ProbeOpen);
    EXPECT_EQ(sim::fixtureInContact(Fixture::ProbeOnShort, false), Fixture::ProbeOnShort);
}

// The instrument's rise time the judgement uses is the one the simulated models' edges have at
// the probe tip: the step's and the cable's, root-sum-square.
TEST(SimulatedInstrument, ModelsRiseAsTheInstrumentSays)
{
    for (const char* name : {"Q2", "Q4", "Q20"}) {
        const sim::ModelSpec m = model(name);
        EXPECT_NEAR(std::hypot(m.stepRisePs, m.fixtureRisePs), instrumentRisePs(m.channels), 1.0) << name;
    }
}

}  // namespace
}  // namespace kelvaro
