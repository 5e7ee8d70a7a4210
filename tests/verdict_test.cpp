// The verdict on a trace alone: the mask's marks, the judgement over the window from 50 % to
// 70 % of the coupon, and the open-end search.
#include <gtest/gtest.h>

#include <vector>

#include "measure/verdict.h"

namespace kelvaro {
namespace {

TEST(Verdict, MaskMarksLieAt50And70PercentOfTheCoupon)
{
    MaskState m;
    placeMask(m, 100.0, 112.0, 90.0, 110.0);
    EXPECT_DOUBLE_EQ(m.zProbeOpen, 100.0);
    EXPECT_DOUBLE_EQ(m.zTraceOpen, 112.0);
    EXPECT_DOUBLE_EQ(m.zTrace50, 106.0);
    EXPECT_DOUBLE_EQ(m.zTrace70, 108.4);
    EXPECT_DOUBLE_EQ(m.zLower, 90.0);
    EXPECT_DOUBLE_EQ(m.zUpper, 110.0);
}

// A trace whose x runs 100.0, 100.25, ... holding 100 Ohm except where a case puts a sample.
TEST(Verdict, JudgesTheWindowAndItsStatistics)
{
    struct Sample {
        double x, z;
    };
    struct Case {
        const char* name;
        double couponStart, couponEnd;
        std::vector<Sample> samples;
        Verdict want;
    };
    const Case cases[] = {
        // Window 106 .. 108.4: the nine samples 106.25 .. 108.25; the marks' own samples do not count.
        {"within the limits", 100, 112, {{106.0, 150}, {108.5, 150}, {106.25, 94}, {108.25, 104}},
         {1, (94.0 + 104.0 + 7 * 100.0) / 9, 94.0, 104.0}},
        {"values on a limit pass", 100, 112, {{106.25, 90}, {108.25, 110}}, {1, (90.0 + 110.0 + 7 * 100.0) / 9, 90.0, 110.0}},
        {"one sample over fails", 100, 112, {{107.0, 110.5}}, {0, (110.5 + 8 * 100.0) / 9, 100.0, 110.5}},
        // Window 95 .. 97 lies before the first sample: nothing to judge and no statistics.
        {"window before the record", 90, 100, {}, {0, 0.0, 500.0, 0.0}},
        // Window 95 .. 105 starts before the record: judged, but no statistics.
        {"window starting before the record", 70, 120, {{103.0, 120}}, {0, 0.0, 500.0, 0.0}},
        {"coupon reversed", 112, 100, {}, {0, 0.0, 500.0, 0.0}},
        {"window beyond the record", 400, 412, {}, {0, 0.0, 500.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record x, z;
        for (int i = 0; i < kRecordLength; ++i) x[static_cast<size_t>(i)] = 100.0 + 0.25 * i;
        z.fill(100.0);
        for (const Sample& s : c.samples) z[static_cast<size_t>((s.x - 100.0) / 0.25)] = s.z;
        MaskState m;
        placeMask(m, c.couponStart, c.couponEnd, 90.0, 110.0);
        const Verdict v = judge(x, z, m);
        EXPECT_EQ(v.pass, c.want.pass);
        EXPECT_DOUBLE_EQ(v.average, c.want.average);
        EXPECT_DOUBLE_EQ(v.minimum, c.want.minimum);
        EXPECT_DOUBLE_EQ(v.maximum, c.want.maximum);
    }
}

struct OpenIndexCase {
    const char* name;
    int at;          // where the record first reaches `level`; -1 nowhere
    double level;
    int expected;
};

TEST(Verdict, OpenEndIsTheFirstSampleAtOrAbove06BeforeTheLast)
{
    const OpenIndexCase cases[] = {
        {"exactly 0.6 counts", 500, 0.6, 500},
        {"just below does not", 500, 0.5999999, -1},
        {"the first sample", 0, 1.0, 0},
        {"sample 1022 is the last searched", 1022, 0.6, 1022},
        {"sample 1023 never counts", 1023, 2.0, -1},
        {"none", -1, 0.0, -1},
    };
    for (const OpenIndexCase& c : cases) {
        Record rho;
        rho.fill(0.1);
        if (c.at >= 0)
            for (int i = c.at; i < kRecordLength; ++i) rho[static_cast<size_t>(i)] = c.level;
        EXPECT_EQ(openIndex(rho), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kelvaro
