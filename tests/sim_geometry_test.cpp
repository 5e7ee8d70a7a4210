// The simulated bench seen through the acquisition: with each model's default window and
// dielectric, its coupons lie under the default coupon window and read their impedance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "instrument/sim/front_end.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using sim::Fixture;

struct Defaults {
    double xStart, xEnd, couponStart, couponEnd;
};

Defaults defaultsOf(const sim::ModelSpec& m)
{
    return m.channels == 2 ? Defaults{40, 80, 45, 57} : Defaults{110, 150, 132, 144};
}

struct Reading {
    double average = 0, minimum = 0, maximum = 0;
    Record trace{};
    Record x{};
};

// Calibrates the pair, acquires one sampler or the differential sum (pair 2, samplers 4 and 5)
// with the model's defaults, and reads the 50 % to 70 % stretch of the default coupon.
Reading measure(const char* modelName, Fixture fixture, double dielK, bool differential, int yUnits = 2)
{
    sim::SimOptions o;
    o.model = sim::findModel(modelName).value();
    o.fixture = fixture;
    test::SimBench b(o);
    EXPECT_EQ(b.open(), 1);
    Sweep& s = b.sweep;
    const Defaults d = defaultsOf(o.model);
    s.xStart = d.xStart;
    s.xEnd = d.xEnd;
    s.dielK = dielK;
    s.yUnits = yUnits;

    const bool twoChannel = o.model.channels == 2;
    const int pair = differential || twoChannel ? 2 : 7;
    const int sampler = differential || twoChannel ? 4 : 14;
    b.calibratePair(pair);

    Reading r;
    EXPECT_EQ(b.acquire(pair, sampler, 8), 1);
    r.trace = b.trace.wfmDataAvg;
    if (differential) {
        EXPECT_EQ(b.acquire(pair, sampler + 1, 8), 1);
        for (int i = 0; i < 1024; ++i) r.trace[i] += b.trace.wfmDataAvg[i];
    }
    r.x = b.trace.wfmDataX;

    const double z50 = d.couponStart + 0.5 * (d.couponEnd - d.couponStart);
    const double z70 = d.couponStart + 0.7 * (d.couponEnd - d.couponStart);
    const int i50 = test::firstAtOrAbove(r.x, std::nextafter(z50, 1e9));
    const int i70 = test::firstAtOrAbove(r.x, std::nextafter(z70, 1e9));
    EXPECT_GT(i70 - i50, 50);
    r.average = test::mean(r.trace, i50, i70);
    r.minimum = *std::min_element(r.trace.begin() + i50, r.trace.begin() + i70);
    r.maximum = *std::max_element(r.trace.begin() + i50, r.trace.begin() + i70);
    return r;
}

const char* const kModels[] = {"Q2", "Q4", "Q8", "Q12", "Q16", "Q20"};
// The state starts at 2.3; the dielectric field and a settings reset give 2.23.
const double kDielectrics[] = {2.3, 2.23};

TEST(SimGeometry, CouponsReadTheirImpedanceUnderTheDefaultWindow)
{
    struct Case {
        Fixture fixture;
        bool differential;
        double nominal, tolerance;     // of the average
        double low, high;              // every sample of the stretch lies in between
    };
    const Case cases[] = {
        {Fixture::CouponDifferential, true, 100.0, 2.0, 97.0, 103.0},
        {Fixture::Load100Differential, true, 100.0, 1.0, 98.5, 101.5},
        {Fixture::CouponSingleEnded, false, 50.0, 1.0, 48.5, 51.5},
        {Fixture::Load50SingleEnded, false, 50.0, 1.0, 49.0, 51.0},
    };
    for (const char* m : kModels)
        for (double k : kDielectrics)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << m << " dielK " << k << " " << sim::fixtureName(c.fixture));
                const Reading r = measure(m, c.fixture, k, c.differential);
                EXPECT_NEAR(r.average, c.nominal, c.tolerance);
                EXPECT_GE(r.minimum, c.low);
                EXPECT_LE(r.maximum, c.high);
            }
}

TEST(SimGeometry, DefectiveCouponFailsTheDefaultLimits)
{
    for (const char* m : kModels) {
        SCOPED_TRACE(m);
        const Reading r = measure(m, Fixture::CouponDifferentialDefect, 2.3, true);
        EXPECT_GT(r.maximum, 120.0);
        EXPECT_GT(r.minimum, 90.0);
    }
}

// The probe end and the coupon end, where the summed reflection of a differential probe
// first reaches 0.6: at the model's probe tip and 14 in later, scaled by the dielectric.
TEST(SimGeometry, OpenEndsLieWhereTheSearchFindsThem)
{
    for (const char* m : kModels)
        for (double k : kDielectrics) {
            SCOPED_TRACE(testing::Message() << m << " dielK " << k);
            const sim::ModelSpec model = sim::findModel(m).value();
            // A lower dielectric constant means a faster line, so the same delay reads longer.
            const double scale = std::sqrt(sim::kReferenceDielectric / k);
            const Reading open = measure(m, Fixture::ProbeOpen, k, true, 3);
            EXPECT_NEAR(open.x[test::firstAtOrAbove(open.trace, 0.6)], model.probeTipX * scale, 0.5);
            const Reading coupon = measure(m, Fixture::CouponDifferential, k, true, 3);
            EXPECT_NEAR(coupon.x[test::firstAtOrAbove(coupon.trace, 0.6)],
                        (model.probeTipX + model.couponLengthX) * scale, 0.5);
        }
}

}  // namespace
}  // namespace kelvaro
