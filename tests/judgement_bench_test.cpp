// The judgement on traces recorded from the simulated bench as the acquisition makes them
// (calibrated pair, averaged records, differential sum, filter): the open probe at each
// averaging and filter, the probes on a short, the coupon too short at several rise times, the
// coupon near a limit under each rule, the defect's place, and the probe that touches and lifts.
#include <gtest/gtest.h>

#include <cmath>

#include "instrument/cal_table.h"
#include "instrument/model.h"
#include "measure/filter.h"
#include "measure/judgement.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using sim::Fixture;

struct Row {
    const char* name;
    Fixture fixture;
    bool differential;
    int averages;
    int filterPs;                      // 0: the filter off
    double couponStart, couponEnd;     // the mask, round-trip inches from the zero
    double lower, upper;
    DecisionRule rule;
    double uncertaintyOhm;
    Validity validity;
    const char* verdict;
    bool tooShort;
    double worstFrom, worstTo;         // the worst sample lies in between (within one sample)
    double marginLow, marginHigh;      // and its margin in between
    const char* model = "Q4";
};

constexpr DecisionRule kSimple = DecisionRule::Simple, kBands = DecisionRule::Bands, kGuarded = DecisionRule::Guarded;

const Row kRows[] = {
    // The open probe at each averaging and filter: the stretch lies past the probe tip (130 in).
    {"open, avg 1, filter off", Fixture::ProbeOpen, true, 1, 0, 132, 144, 90, 110, kSimple, 0, Validity::NoContact,
     "NO CONTACT", false, 138, 140.4, -390, -390},
    {"open, avg 4, filter off", Fixture::ProbeOpen, true, 4, 0, 132, 144, 90, 110, kSimple, 0, Validity::NoContact,
     "NO CONTACT", false, 138, 140.4, -390, -390},
    {"open, avg 32, filter off", Fixture::ProbeOpen, true, 32, 0, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", false, 138, 140.4, -390, -390},
    {"open, avg 1, filter 35 ps", Fixture::ProbeOpen, true, 1, 35, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", false, 138, 140.4, -390, -390},
    {"open, avg 8, filter 35 ps", Fixture::ProbeOpen, true, 8, 35, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", false, 138, 140.4, -390, -390},
    {"open, avg 1, filter 200 ps", Fixture::ProbeOpen, true, 1, 200, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", true, 138, 140.4, -390, -390},
    {"open, avg 32, filter 200 ps", Fixture::ProbeOpen, true, 32, 200, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", true, 138, 140.4, -390, -390},
    {"open, avg 1, filter 1000 ps", Fixture::ProbeOpen, true, 1, 1000, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", true, 138, 140.4, -390, -390},
    {"open, avg 32, filter 1000 ps", Fixture::ProbeOpen, true, 32, 1000, 132, 144, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", true, 138, 140.4, -390, -390},
    {"open, single-ended, avg 1", Fixture::ProbeOpen, false, 1, 0, 132, 144, 45, 55, kSimple, 0,
     Validity::NoContact, "NO CONTACT", false, 138, 140.4, -445, -445},
    {"open, single-ended, avg 32, filter 200 ps", Fixture::ProbeOpen, false, 32, 200, 132, 144, 45, 55, kSimple, 0,
     Validity::NoContact, "NO CONTACT", true, 138, 140.4, -445, -445},
    {"open, Q2, avg 1, filter 35 ps", Fixture::ProbeOpen, true, 1, 35, 45, 57, 90, 110, kSimple, 0,
     Validity::NoContact, "NO CONTACT", false, 51, 53.4, -390, -350, "Q2"},

    // The probes on a ground.
    {"short, avg 1, filter off", Fixture::ProbeOnShort, true, 1, 0, 132, 144, 90, 110, kSimple, 0, Validity::Short,
     "SHORT", false, 138, 140.4, -90, -89},
    {"short, avg 32, filter 200 ps", Fixture::ProbeOnShort, true, 32, 200, 132, 144, 90, 110, kSimple, 0,
     Validity::Short, "SHORT", true, 138, 140.4, -90, -89},
    {"short, single-ended, avg 1", Fixture::ProbeOnShort, false, 1, 0, 132, 144, 45, 55, kSimple, 0,
     Validity::Short, "SHORT", false, 138, 140.4, -45, -44},
    {"short, single-ended, avg 16, filter 1000 ps", Fixture::ProbeOnShort, false, 16, 1000, 132, 144, 45, 55,
     kSimple, 0, Validity::Short, "SHORT", true, 138, 140.4, -45, -44},

    // The coupon too short: 130 to 133 in, its stretch 0.6 in, 7.6 mm of line.
    {"too short at 80 ps", Fixture::CouponDifferentialShort, true, 8, 0, 130, 133, 90, 110, kSimple, 0,
     Validity::Valid, "PASS", true, 131.5, 132.1, 9, 10},
    // The filter draws the open end into the stretch: the reason it is too short.
    {"too short at 200 ps", Fixture::CouponDifferentialShort, true, 8, 200, 130, 133, 90, 110, kSimple, 0,
     Validity::Valid, "FAIL", true, 132.0, 132.1, -250, -100},
    {"too short on Q2 at 48 ps", Fixture::CouponDifferentialShort, true, 8, 0, 43, 46, 90, 110, kSimple, 0,
     Validity::Valid, "PASS", true, 44.5, 45.1, 8.5, 10, "Q2"},

    // The standard coupon, its defect and the coupon near the limit, on the coupon as it lies
    // (130 to 144 in: its stretch 2.8 in, 35.6 mm, enough at 80 ps).
    {"coupon, avg 1", Fixture::CouponDifferential, true, 1, 0, 130, 144, 90, 110, kSimple, 0, Validity::Valid,
     "PASS", false, 137, 139.8, 7, 10},
    {"coupon, avg 32", Fixture::CouponDifferential, true, 32, 0, 130, 144, 90, 110, kSimple, 0, Validity::Valid,
     "PASS", false, 137, 139.8, 8, 10},
    {"coupon, bands at U 0.5", Fixture::CouponDifferential, true, 32, 0, 130, 144, 90, 110, kBands, 0.5,
     Validity::Valid, "PASS", false, 137, 139.8, 8, 10},
    {"defect, avg 8", Fixture::CouponDifferentialDefect, true, 8, 0, 130, 144, 90, 110, kSimple, 0, Validity::Valid,
     "FAIL", false, 137.7, 139.1, -16, -13},
    {"defect, bands at U 0.5", Fixture::CouponDifferentialDefect, true, 8, 0, 130, 144, 90, 110, kBands, 0.5,
     Validity::Valid, "FAIL", false, 137.7, 139.1, -16, -13},
    {"near the limit, simple", Fixture::CouponDifferentialNearLimit, true, 32, 0, 130, 144, 90, 110, kSimple, 0,
     Validity::Valid, "PASS", false, 137, 139.8, 0.0, 0.5},
    {"near the limit, bands at U 0.5", Fixture::CouponDifferentialNearLimit, true, 32, 0, 130, 144, 90, 110, kBands,
     0.5, Validity::Valid, "CONDITIONAL PASS", false, 137, 139.8, 0.0, 0.5},
    {"near the limit, guarded at U 0.5", Fixture::CouponDifferentialNearLimit, true, 32, 0, 130, 144, 90, 110,
     kGuarded, 0.5, Validity::Valid, "FAIL", false, 137, 139.8, 0.0, 0.5},
    {"near the limit, filter 35 ps, bands", Fixture::CouponDifferentialNearLimit, true, 32, 35, 130, 144, 90, 110,
     kBands, 0.5, Validity::Valid, "CONDITIONAL PASS", false, 137, 139.8, 0.0, 0.5},
    {"near the limit over a lower upper limit, bands", Fixture::CouponDifferentialNearLimit, true, 32, 0, 130, 144,
     90, 109.5, kBands, 0.5, Validity::Valid, "CONDITIONAL FAIL", false, 137, 139.8, -0.5, 0.0},
};

struct Measured {
    Record x{}, z{};
    MaskState mask;
    Judgement judgement;
};

Measured measure(const Row& r)
{
    sim::SimOptions o;
    o.model = *sim::findModel(r.model);
    o.fixture = r.fixture;
    test::SimBench b(o);
    EXPECT_EQ(b.open(), 1);
    const bool twoChannel = o.model.channels == 2;
    if (twoChannel) {
        b.sweep.xStart = 40;
        b.sweep.xEnd = 80;
    }
    const int pair = r.differential || twoChannel ? 2 : 7;
    const int sampler = r.differential || twoChannel ? 4 : 14;
    b.calibratePair(pair);
    Trace& t = b.trace;
    EXPECT_EQ(b.acquire(pair, sampler, r.averages), 1);
    if (r.differential) {
        t.wfmDataCombined[2] = t.wfmDataAvg;
        EXPECT_EQ(b.acquire(pair, sampler + 1, r.averages), 1);
        t.wfmDataCombined[1] = t.wfmDataAvg;
        sumDifferential(t);
    } else {
        t.wfmDataCombined[0] = t.wfmDataAvg;
    }
    const double tick = tickSeconds(b.in->cal);
    const int n = filterSamples(r.filterPs > 0 ? 1 : 0, r.filterPs, tick, t.increment);
    applyFilter(t, n);

    Measured m;
    m.x = t.wfmDataX;
    m.z = t.wfmDataCombined[0];
    placeMask(m.mask, r.couponStart, r.couponEnd, r.lower, r.upper);
    JudgementSettings s;
    s.differential = r.differential;
    s.dielK = b.sweep.dielK;
    s.instrumentRisePs = instrumentRisePs(o.model.channels);
    s.filterRisePs = filterRisePs(n, tick, t.increment);
    s.rule = r.rule;
    s.uncertainty = r.uncertaintyOhm;
    s.uncertaintyUnit = UncertaintyUnit::Ohm;
    m.judgement = judgeReading(m.x, m.z, m.mask, s);
    return m;
}

TEST(JudgementOnTheBench, TableOfRecordedTraces)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const Measured m = measure(r);
        const Judgement& j = m.judgement;
        EXPECT_EQ(j.validity, r.validity);
        EXPECT_STREQ(verdictWord(j), r.verdict);
        EXPECT_EQ(j.length.tooShort, r.tooShort) << j.length.stretchMm << " mm, " << j.length.neededMm << " mm at "
                                                 << j.length.systemRisePs << " ps";
        ASSERT_TRUE(j.worst.found);
        const double dx = m.x[1] - m.x[0];
        EXPECT_GE(j.worst.x, r.worstFrom - dx);
        EXPECT_LE(j.worst.x, r.worstTo + dx);
        EXPECT_GE(j.worst.margin, r.marginLow - 1e-9) << "worst " << j.worst.value << " at " << j.worst.x;
        EXPECT_LE(j.worst.margin, r.marginHigh + 1e-9) << "worst " << j.worst.value << " at " << j.worst.x;
        // The worst sample is the one nearest a limit among those judged.
        const Stretch st = judgedStretch(m.x, m.mask);
        for (int k = st.first; k < st.end; ++k) {
            const double v = m.z[static_cast<size_t>(k)];
            ASSERT_GE(std::min(r.upper - v, v - r.lower), j.worst.margin);
        }
        // Under the simple rule a valid reading's verdict is judge()'s.
        if (r.rule == kSimple && j.validity == Validity::Valid) {
            EXPECT_EQ(j.pass, judge(m.x, m.z, m.mask).pass);
        }
    }
}

// The touching and lifting probe: on its coupon, then in open air, as the instrument's clock goes.
TEST(JudgementOnTheBench, ProbeThatTouchesAndLifts)
{
    sim::SimOptions o;
    o.fixture = Fixture::ProbeTouchLift;
    test::SimBench b(o);
    ASSERT_EQ(b.open(), 1);
    b.calibratePair(2);
    const int64_t plan[] = {1'000'000, 2'500'000, 4'000'000};
    b.instrument->setContactPlan(plan, 3, false);

    const auto readAt = [&](double seconds) {
        b.clock.advanceMicros(static_cast<int64_t>(seconds * 1e6) - b.clock.nowMicros());
        Trace& t = b.trace;
        b.acquire(2, 4, 1);
        t.wfmDataCombined[2] = t.wfmDataAvg;
        b.acquire(2, 5, 1);
        t.wfmDataCombined[1] = t.wfmDataAvg;
        sumDifferential(t);
        MaskState m;
        placeMask(m, 130, 144, 90, 110);
        return judgeReading(t.wfmDataX, t.wfmDataCombined[0], m, {});
    };
    EXPECT_EQ(readAt(0.5).validity, Validity::NoContact);
    const Judgement on = readAt(1.0);
    EXPECT_EQ(on.validity, Validity::Valid);
    EXPECT_EQ(on.pass, 1);
    EXPECT_EQ(readAt(2.4).validity, Validity::Valid);
    EXPECT_EQ(readAt(2.5).validity, Validity::NoContact);
    EXPECT_EQ(readAt(4.0).validity, Validity::Valid);
    EXPECT_EQ(readAt(60.0).validity, Validity::Valid);
}

}  // namespace
}  // namespace kelvaro
