// The type-1 gauge study's figures against a study worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stats/gauge_study.h"

namespace kelvaro {
namespace {

// 25 repeats on a 50.00 Ohm standard: twelve at 50.10, twelve at 50.30, one at 50.20.
//   mean = (12 x 50.1 + 12 x 50.3 + 50.2) / 25 = 1255.0 / 25 = 50.20; deviation +0.20
//   s^2 = (24 x 0.1^2) / 24 = 0.01, s = 0.10
// Coupons of 45 to 55 Ohm, T = 10:
//   Cg  = 0.2 x 10 / (6 x 0.10) = 2 / 0.6 = 3.333...
//   Cgk = (0.1 x 10 - 0.20) / (3 x 0.10) = 0.8 / 0.3 = 2.666...
std::vector<double> handWorked()
{
    std::vector<double> v(12, 50.1);
    v.insert(v.end(), 12, 50.3);
    v.push_back(50.2);
    return v;
}

TEST(GaugeStudy, TwentyFiveRepeatsGiveTheHandWorkedFigures)
{
    const GaugeStudy g = gaugeStudy(handWorked(), 50.0, kDefaultStandardTolerance, 10.0);
    EXPECT_EQ(g.repeats, 25);
    ASSERT_TRUE(g.mean && g.deviation && g.sd && g.cg && g.cgk);
    EXPECT_NEAR(*g.mean, 50.2, 1e-12);
    EXPECT_NEAR(*g.deviation, 0.2, 1e-12);
    EXPECT_NEAR(*g.sd, 0.1, 1e-12);
    EXPECT_TRUE(g.pass);
    EXPECT_NEAR(*g.cg, 10.0 / 3.0, 1e-9);
    EXPECT_NEAR(*g.cgk, 8.0 / 3.0, 1e-9);

    // A bench biased against tight coupons: T = 2 leaves 0.2 - 0.2 of the tenth: Cgk 0.
    const GaugeStudy tight = gaugeStudy(handWorked(), 50.0, kDefaultStandardTolerance, 2.0);
    ASSERT_TRUE(tight.cg && tight.cgk);
    EXPECT_NEAR(*tight.cg, 0.4 / 0.6, 1e-9);
    EXPECT_NEAR(*tight.cgk, 0.0, 1e-9);
}

TEST(GaugeStudy, PassFailAndWhenCgIsGiven)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        double reference, tolerance, couponTolerance;
        bool pass, hasCg;
    };
    const std::vector<double> all = handWorked();
    const std::vector<double> first24(all.begin(), all.begin() + 24);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"within the tolerance", handWorked(), 50.0, 0.5, 10, true, true},
        {"exactly at the tolerance", {50.5, 50.5}, 50.0, 0.5, 10, true, false},
        {"beyond it, either side", {49.4, 49.4, 49.4}, 50.0, 0.5, 10, false, false},
        {"a certified 49.8 Ohm load, read 50.2", handWorked(), 49.8, 0.3, 10, false, true},
        {"24 repeats give no Cg", first24, 50.0, 0.5, 10, true, false},
        {"no spread gives no Cg", std::vector<double>(30, 50.0), 50.0, 0.5, 10, true, false},
        {"no coupon tolerance gives no Cg", handWorked(), 50.0, 0.5, 0, true, false},
        {"no values fail", {}, 50.0, 0.5, 10, false, false},
        {"a value that is no number fails", {50.0, nan, 50.0}, 50.0, 0.5, 10, false, false},
    };
    for (const Case& c : cases) {
        const GaugeStudy g = gaugeStudy(c.values, c.reference, c.tolerance, c.couponTolerance);
        EXPECT_EQ(g.pass, c.pass) << c.name;
        EXPECT_EQ(g.cg.has_value(), c.hasCg) << c.name;
        EXPECT_EQ(g.cgk.has_value(), c.hasCg) << c.name;
        EXPECT_EQ(g.repeats, static_cast<int>(c.values.size())) << c.name;
    }
}

}  // namespace
}  // namespace kelvaro
