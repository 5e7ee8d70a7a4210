// The judgement beyond PASS and FAIL on synthetic traces: the class (NO CONTACT, SHORT) on both
// sides of its thresholds, TOO SHORT at several rise times and dielectrics, the worst sample's
// place and margin, the spread limit, and the three decision rules. A row per trace; every row
// also checks that with the default settings the verdict is judge()'s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "measure/filter.h"
#include "measure/judgement.h"
#include "measure/trace.h"
#include "measure/verdict.h"

namespace kelvaro {
namespace {

// The default window, 110 to 150 round-trip inches over the record, as the sweep lays it out.
constexpr double kX0 = 110.0, kDx = 40.0 / 1024.0;
// NaN compares unequal even to itself, so a row holding it has to be recognised with isnan, never
// with ==. Such a row leaves the worst place unchecked.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Picks the nearest sample, so a position is honoured to half a step. For 136.0 it is 26 /
// 0.0390625 = 665.6, rounded to sample 666, which lies at 136.0156 in. Shapes that compare i with
// at(...) therefore change exactly one sample.
int at(double x) { return static_cast<int>(std::lround((x - kX0) / kDx)); }

// A bounded, repeatable noise of amplitude a at sample i.
double noise(int i, double a) { return a * std::sin(i * 12.9898 + 78.233 * std::sin(i * 0.37)); }

using Shape = double (*)(int i, double x);

// The uncertainty is in ohms unless the unit is given, so with(Bands, 0.5) means half an ohm and
// not half a percent. The remaining settings keep their defaults, differential included.
JudgementSettings with(DecisionRule rule, double u, UncertaintyUnit unit = UncertaintyUnit::Ohm)
{
    JudgementSettings s;
    s.rule = rule;
    s.uncertainty = u;
    s.uncertaintyUnit = unit;
    return s;
}
// Moves both class thresholds: the rows put the open one between 199 and 201 Ohm, where
// differential has it between 399 and 401, and the short one between 12 and 13, where differential
// has it between 24.9 and 25.1.
JudgementSettings singleEnded()
{
    JudgementSettings s;
    s.differential = false;
    return s;
}
// The two rises combine root-sum-square, so a row that wants a given system rise solves for the
// filter part: with the instrument at 80 ps, a filter of sqrt(256² - 6400) gives 256 ps. The
// dielectric sets the speed on the line, and so the length that a rise time needs.
JudgementSettings rises(double instrumentPs, double filterPs, double dielK = 2.3)
{
    JudgementSettings s;
    s.instrumentRisePs = instrumentPs;
    s.filterRisePs = filterPs;
    s.dielK = dielK;
    return s;
}
// Starts from with(), so a spread limit can be joined to any decision rule. The default rule and a
// U of 0 leave the limit as the one thing that can fail a trace inside its limits.
JudgementSettings spread(double limit, DecisionRule rule = DecisionRule::Simple, double u = 0.0)
{
    JudgementSettings s = with(rule, u);
    s.spreadLimit = limit;
    return s;
}
// Samples and limits are then reflection coefficients and not ohms: the rows using it have limits
// of -0.1 and 0.1, an open near 1 and a short near -1.
JudgementSettings reflection()
{
    JudgementSettings s;
    s.reflectionUnits = true;
    return s;
}

// The rows fill this by position, so a new or moved field shifts the values after it in the table
// and in the single row built further down. Fields with a default belong at the end, where rows
// may leave them out.
struct Row {
    const char* name;
    // A plain function pointer: a lambda converts to it only when it captures nothing, so a shape
    // can use its arguments, the file's constants and its free functions, but no local of a test.
    Shape shape;
    JudgementSettings settings;
    // The coupon's ends are in round-trip inches, and the judged stretch runs from 50 to 70 %
    // between them. Of 132 .. 144 that is 138 .. 140.4, or 2.4 round-trip inches, which is 2.4 *
    // 25.4 / 2 = 30.48 mm of line.
    double couponStart, couponEnd, lower, upper;
    Validity validity;
    const char* verdict;        // verdictWord
    Band band;
    // Independent of the verdict: a coupon too short for the rise time still passes or fails by
    // its limits, and rows cover both.
    bool tooShort;
    double worstX;              // kNone: no worst sample
    // Signed distance from the worst sample to the nearer limit, positive inside: 100 in 90 .. 110
    // gives 10, and 500 gives -390. It is taken to the limits as placed even when the rule narrows
    // them, so 109.7 guarded at U 0.5 has a margin of 0.3 and fails.
    double margin;
    // Zero demands the exact figure, used where a sample sits on a limit or exactly U from it. The
    // noisy rows are wide because they state a range for the margin and not a computed value.
    double marginTolerance;
    // Rows that pass, and those classed as no contact or short, leave this out and so expect None.
    FailReason reason = FailReason::None;
};

// Coupon 124 .. 144: the stretch 134 .. 138 in, samples 615 .. 716, 50.8 mm of line.
constexpr double kCs = 124.0, kCe = 144.0;
// The first and last samples within 134 .. 138: sample 615 is at 134.0234 and 716 at 137.9688,
// while 614 (133.9844) and 717 (138.0078) fall just outside. A flat trace has its worst at kFirst,
// because among equal margins the first sample is kept.
constexpr double kFirst = kX0 + 615 * kDx, kLast = kX0 + 716 * kDx;

const Row kRows[] = {
    // Flat inside.
    {"flat 100 Ohm differential", [](int, double) { return 100.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, kFirst, 10.0, 1e-12},
    {"flat 50 Ohm single-ended", [](int, double) { return 50.0; }, singleEnded(), kCs, kCe, 45, 55,
     Validity::Valid, "PASS", Band::Pass, false, kFirst, 5.0, 1e-12},
    {"flat 100 Ohm, bands at U 0.5", [](int, double) { return 100.0; }, with(DecisionRule::Bands, 0.5), kCs, kCe, 90,
     110, Validity::Valid, "PASS", Band::Pass, false, kFirst, 10.0, 1e-12},
    {"flat 100 Ohm, guarded at the default U", [](int, double) { return 100.0; },
     with(DecisionRule::Guarded, kDefaultUncertaintyPercent, UncertaintyUnit::Percent), kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, kFirst, 10.0, 1e-12},

    // Open probe, short, and both sides of each threshold.
    {"open, differential, clamped at 500", [](int, double) { return 500.0; }, {}, kCs, kCe, 90, 110,
     Validity::NoContact, "NO CONTACT", Band::Fail, false, kFirst, -390.0, 1e-12},
    {"open, single-ended, clamped at 500", [](int, double) { return 500.0; }, singleEnded(), kCs, kCe, 45, 55,
     Validity::NoContact, "NO CONTACT", Band::Fail, false, kFirst, -445.0, 1e-12},
    {"open, noisy after a short average", [](int i, double) { return 500.0 - std::fabs(noise(i, 60.0)); }, {}, kCs,
     kCe, 90, 110, Validity::NoContact, "NO CONTACT", Band::Fail, false, kNone, -300.0, 100.0},
    {"open in reflection units", [](int i, double) { return 0.98 + noise(i, 0.01); }, reflection(), kCs, kCe, -0.1,
     0.1, Validity::NoContact, "NO CONTACT", Band::Fail, false, kNone, -0.89, 0.02},
    {"401 Ohm differential reads open", [](int, double) { return 401.0; }, {}, kCs, kCe, 90, 110,
     Validity::NoContact, "NO CONTACT", Band::Fail, false, kFirst, -291.0, 1e-12},
    {"399 Ohm differential is a board that fails", [](int, double) { return 399.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "FAIL", Band::Fail, false, kFirst, -289.0, 1e-12, FailReason::Limits},
    {"201 Ohm single-ended reads open", [](int, double) { return 201.0; }, singleEnded(), kCs, kCe, 45, 55,
     Validity::NoContact, "NO CONTACT", Band::Fail, false, kFirst, -146.0, 1e-12},
    {"199 Ohm single-ended fails", [](int, double) { return 199.0; }, singleEnded(), kCs, kCe, 45, 55,
     Validity::Valid, "FAIL", Band::Fail, false, kFirst, -144.0, 1e-12, FailReason::Limits},
    {"short, differential", [](int, double) { return 0.025; }, {}, kCs, kCe, 90, 110, Validity::Short, "SHORT",
     Band::Fail, false, kFirst, 0.025 - 90, 1e-12},
    {"short, single-ended, noisy", [](int i, double) { return 0.5 + noise(i, 0.4); }, singleEnded(), kCs, kCe, 45,
     55, Validity::Short, "SHORT", Band::Fail, false, kNone, -44.5, 0.5},
    {"short in reflection units", [](int, double) { return -0.999; }, reflection(), kCs, kCe, -0.1, 0.1,
     Validity::Short, "SHORT", Band::Fail, false, kFirst, -0.899, 1e-12},
    {"24.9 Ohm differential reads short", [](int, double) { return 24.9; }, {}, kCs, kCe, 90, 110, Validity::Short,
     "SHORT", Band::Fail, false, kFirst, 24.9 - 90, 1e-12},
    {"25.1 Ohm differential fails", [](int, double) { return 25.1; }, {}, kCs, kCe, 90, 110, Validity::Valid, "FAIL",
     Band::Fail, false, kFirst, 25.1 - 90, 1e-12, FailReason::Limits},
    {"12 Ohm single-ended reads short", [](int, double) { return 12.0; }, singleEnded(), kCs, kCe, 45, 55,
     Validity::Short, "SHORT", Band::Fail, false, kFirst, -33.0, 1e-12},
    {"13 Ohm single-ended fails", [](int, double) { return 13.0; }, singleEnded(), kCs, kCe, 45, 55, Validity::Valid,
     "FAIL", Band::Fail, false, kFirst, -32.0, 1e-12, FailReason::Limits},
    {"broken at 60 %: partly open fails", [](int, double x) { return x > 136.0 ? 500.0 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "FAIL", Band::Fail, false, 136.0, -390.0, 1e-12, FailReason::Limits},
    {"open but one sample on the line fails", [](int i, double) { return i == 650 ? 100.0 : 500.0; }, {}, kCs, kCe,
     90, 110, Validity::Valid, "FAIL", Band::Fail, false, kFirst, -390.0, 1e-12, FailReason::Limits},
    {"shorted at 65 %: partly short fails", [](int, double x) { return x > 137.0 ? 0.5 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "FAIL", Band::Fail, false, 137.0, -89.5, 1e-12, FailReason::Limits},

    // Near each limit, on it, just outside it.
    {"on the upper limit passes", [](int i, double) { return i == at(136.0) ? 110.0 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "PASS", Band::Pass, false, 136.0, 0.0, 0.0},
    {"on the lower limit passes", [](int i, double) { return i == at(137.0) ? 90.0 : 100.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, 137.0, 0.0, 0.0},
    {"just over the upper limit", [](int i, double) { return i == at(135.0) ? 110.001 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "FAIL", Band::Fail, false, 135.0, -0.001, 1e-9, FailReason::Limits},
    {"just under the lower limit", [](int i, double) { return i == at(135.5) ? 89.999 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "FAIL", Band::Fail, false, 135.5, -0.001, 1e-9, FailReason::Limits},
    {"0.3 inside the upper limit, bands", [](int i, double) { return i == at(136.5) ? 109.7 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "CONDITIONAL PASS", Band::ConditionalPass,
     false, 136.5, 0.3, 1e-9},
    {"0.3 inside the lower limit, bands", [](int i, double) { return i == at(134.5) ? 90.3 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "CONDITIONAL PASS", Band::ConditionalPass,
     false, 134.5, 0.3, 1e-9},
    {"0.3 over the upper limit, bands", [](int i, double) { return i == at(136.5) ? 110.3 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "CONDITIONAL FAIL", Band::ConditionalFail,
     false, 136.5, -0.3, 1e-9, FailReason::Limits},
    {"0.3 under the lower limit, bands", [](int i, double) { return i == at(134.5) ? 89.7 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "CONDITIONAL FAIL", Band::ConditionalFail,
     false, 134.5, -0.3, 1e-9, FailReason::Limits},
    {"1 over the upper limit, bands", [](int i, double) { return i == at(136.5) ? 111.0 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 136.5, -1.0,
     1e-12, FailReason::Limits},
    {"exactly U inside passes, bands", [](int i, double) { return i == at(136.5) ? 109.5 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "PASS", Band::Pass, false, 136.5, 0.5, 0.0},
    {"exactly U outside fails, bands", [](int i, double) { return i == at(136.5) ? 110.5 : 100.0; },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 136.5, -0.5, 0.0,
     FailReason::Limits},
    {"2 inside with U 2.6 % of 100, bands", [](int i, double) { return i == at(135.0) ? 108.0 : 100.0; },
     with(DecisionRule::Bands, 2.6, UncertaintyUnit::Percent), kCs, kCe, 90, 110, Validity::Valid,
     "CONDITIONAL PASS", Band::ConditionalPass, false, 135.0, 2.0, 1e-12},
    {"3 inside with U 2.6 % of 100, bands", [](int i, double) { return i == at(135.0) ? 107.0 : 100.0; },
     with(DecisionRule::Bands, 2.6, UncertaintyUnit::Percent), kCs, kCe, 90, 110, Validity::Valid, "PASS",
     Band::Pass, false, 135.0, 3.0, 1e-12},
    {"0.4 over 55 single-ended, bands", [](int i, double) { return i == at(137.5) ? 55.4 : 50.0; },
     [] {
         // The helpers each set one side only, so bands on a single-ended trace are put together
         // in a lambda called on the spot. 55.4 is 0.4 beyond the limit of 55 and less than U
         // away, which makes it a conditional fail and not a plain one.
         JudgementSettings s = with(DecisionRule::Bands, 0.5);
         s.differential = false;
         return s;
     }(),
     kCs, kCe, 45, 55, Validity::Valid, "CONDITIONAL FAIL", Band::ConditionalFail, false, 137.5, -0.4, 1e-9,
     FailReason::Limits},
    {"0.3 inside, guarded at U 0.5, fails", [](int i, double) { return i == at(136.5) ? 109.7 : 100.0; },
     with(DecisionRule::Guarded, 0.5), kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 136.5, 0.3,
     1e-9, FailReason::Limits},
    {"0.6 inside, guarded at U 0.5, passes", [](int i, double) { return i == at(136.5) ? 109.4 : 100.0; },
     with(DecisionRule::Guarded, 0.5), kCs, kCe, 90, 110, Validity::Valid, "PASS", Band::Pass, false, 136.5, 0.6,
     1e-9},
    {"on the limit, guarded, fails", [](int i, double) { return i == at(136.5) ? 110.0 : 100.0; },
     with(DecisionRule::Guarded, 0.5), kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 136.5, 0.0,
     0.0, FailReason::Limits},

    // The worst place among several.
    {"two equal peaks: the first is the worst",
     [](int i, double) { return i == at(135.0) || i == at(137.0) ? 110.5 : 100.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "FAIL", Band::Fail, false, 135.0, -0.5, 1e-12, FailReason::Limits},
    {"a dip beyond a peak is the worst",
     [](int i, double) { return i == at(135.0) ? 110.4 : i == at(137.0) ? 89.2 : 100.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "FAIL", Band::Fail, false, 137.0, -0.8, 1e-12, FailReason::Limits},
    {"a peak just before the 50 % mark is not judged",
     [](int i, double) { return i == 614 ? 150.0 : i == at(136.0) ? 104.0 : 100.0; }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, 136.0, 6.0, 1e-12},
    {"a peak on the last judged sample", [](int i, double) { return i == 716 ? 112.0 : 100.0; }, {}, kCs, kCe, 90,
     110, Validity::Valid, "FAIL", Band::Fail, false, kLast, -2.0, 1e-12, FailReason::Limits},

    // Wide spread inside, and the spread limit.
    {"ramp 92 .. 108 inside", [](int, double x) { return 92.0 + 4.0 * (x - 134.0); }, {}, kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, kFirst, 2.09375, 1e-9},
    {"ramp 92 .. 108 over a spread limit of 10", [](int, double x) { return 92.0 + 4.0 * (x - 134.0); }, spread(10),
     kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, kFirst, 2.09375, 1e-9, FailReason::Spread},
    {"ramp 92 .. 108 under a spread limit of 20", [](int, double x) { return 92.0 + 4.0 * (x - 134.0); },
     spread(20), kCs, kCe, 90, 110, Validity::Valid, "PASS", Band::Pass, false, kFirst, 2.09375, 1e-9},
    {"spread exactly at its limit passes",
     [](int i, double) { return i == at(135.0) ? 104.0 : i == at(137.0) ? 96.0 : 100.0; }, spread(8), kCs, kCe, 90,
     110, Validity::Valid, "PASS", Band::Pass, false, 135.0, 6.0, 1e-12},
    {"a spread over its limit fails even a conditional pass",
     [](int i, double) { return i == at(135.0) ? 109.8 : i == at(137.0) ? 95.0 : 100.0; },
     spread(10, DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 135.0, 0.2,
     1e-9, FailReason::Spread},

    // Noisy.
    {"noisy inside", [](int i, double) { return 100.0 + noise(i, 1.0); }, {}, kCs, kCe, 90, 110, Validity::Valid,
     "PASS", Band::Pass, false, kNone, 9.5, 0.5},
    {"noisy with one sample over", [](int i, double) { return i == at(136.2) ? 110.6 : 100.0 + noise(i, 1.0); }, {},
     kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 136.2, -0.6, 1e-12, FailReason::Limits},
    {"noisy near the upper limit, bands", [](int i, double) { return 109.6 + noise(i, 0.05); },
     with(DecisionRule::Bands, 0.5), kCs, kCe, 90, 110, Validity::Valid, "CONDITIONAL PASS", Band::ConditionalPass,
     false, kNone, 0.375, 0.03},

    // Nothing to judge.
    {"coupon reversed", [](int, double) { return 100.0; }, {}, kCe, kCs, 90, 110, Validity::Valid, "FAIL", Band::Fail,
     true, kNone, 0.0, 0.0, FailReason::Empty},
    {"coupon before the record", [](int, double) { return 100.0; }, {}, 90.0, 100.0, 90, 110, Validity::Valid, "FAIL",
     Band::Fail, false, kNone, 0.0, 0.0, FailReason::Empty},

    // Too short: the stretch of 124 .. 144 is 50.8 mm of line, enough up to 257 ps; of 132 .. 144,
    // 30.48 mm, enough up to 154 ps (at 0.1977 mm/ps, the dielectric 2.3).
    {"50.8 mm at 80 ps is long enough", [](int, double) { return 100.0; }, rises(80, 0), kCs, kCe, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, kFirst, 10.0, 1e-12},
    {"50.8 mm at 256 ps is long enough", [](int, double) { return 100.0; }, rises(80, std::sqrt(256.0 * 256 - 6400)),
     kCs, kCe, 90, 110, Validity::Valid, "PASS", Band::Pass, false, kFirst, 10.0, 1e-12},
    {"50.8 mm at 258 ps is too short", [](int, double) { return 100.0; }, rises(80, std::sqrt(258.0 * 258 - 6400)),
     kCs, kCe, 90, 110, Validity::Valid, "PASS", Band::Pass, true, kFirst, 10.0, 1e-12},
    {"30.48 mm at 80 ps is long enough", [](int, double) { return 100.0; }, rises(80, 0), 132, 144, 90, 110,
     Validity::Valid, "PASS", Band::Pass, false, 138.0, 10.0, 1e-12},
    {"30.48 mm at 154 ps is long enough", [](int, double) { return 100.0; }, rises(45, std::sqrt(154.0 * 154 - 2025)),
     132, 144, 90, 110, Validity::Valid, "PASS", Band::Pass, false, 138.0, 10.0, 1e-12},
    {"30.48 mm at 155 ps is too short", [](int, double) { return 100.0; }, rises(45, std::sqrt(155.0 * 155 - 2025)),
     132, 144, 90, 110, Validity::Valid, "PASS", Band::Pass, true, 138.0, 10.0, 1e-12},
    {"30.48 mm at 200 ps is too short", [](int, double) { return 100.0; }, rises(0, 200), 132, 144, 90, 110,
     Validity::Valid, "PASS", Band::Pass, true, 138.0, 10.0, 1e-12},
    {"30.48 mm at 200 ps in a dielectric of 4 is long enough", [](int, double) { return 100.0; },
     rises(0, 200, 4.0), 132, 144, 90, 110, Validity::Valid, "PASS", Band::Pass, false, 138.0, 10.0, 1e-12},
    {"too short at 250 ps still fails by its limits", [](int i, double) { return i == at(139.0) ? 111.0 : 100.0; },
     rises(80, 237), 132, 144, 90, 110, Validity::Valid, "FAIL", Band::Fail, true, 139.0, -1.0, 1e-12,
     FailReason::Limits},
};

// The caller owns the record and the mask so that it can check the judgement against them
// afterwards. The settings come apart from the row, since one test judges the same trace with the
// defaults in place of r.settings. The row's expected values are not read here.
Judgement judgeRow(const Row& r, Record& x, Record& z, MaskState& m, const JudgementSettings& s)
{
    for (int i = 0; i < kRecordLength; ++i) {
        // Multiplied out and not summed up step by step. The step is 5/128, exact in binary, so
        // the positions carry no rounding and sample 615 equals kFirst exactly. The position has
        // to be stored before the shape is called with it.
        x[static_cast<size_t>(i)] = kX0 + i * kDx;
        z[static_cast<size_t>(i)] = r.shape(i, x[static_cast<size_t>(i)]);
    }
    // The mask must be placed before judging: it gives judgeReading the coupon's ends and the
    // limits. The ends may be reversed or lie off the record, as the rows with nothing to judge
    // have them.
    placeMask(m, r.couponStart, r.couponEnd, r.lower, r.upper);
    return judgeReading(x, z, m, s);
}

// Runs each row under its own settings and checks class, word, band, length, reason and worst
// sample separately, so that a right word reached for a wrong reason still shows up.
TEST(Judgement, TableOfTraces)
{
    // Keeps the table from shrinking unnoticed, since a loop over fewer rows would still pass.
    EXPECT_GE(std::size(kRows), 50u);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        Record x, z;
        MaskState m;
        const Judgement j = judgeRow(r, x, z, m, r.settings);
        EXPECT_EQ(j.validity, r.validity);
        EXPECT_STREQ(verdictWord(j), r.verdict);
        EXPECT_EQ(j.band, r.band);
        EXPECT_EQ(j.length.tooShort, r.tooShort);
        EXPECT_EQ(j.reason, r.reason);
        // A pass needs a valid reading as well as a passing band. A conditional pass counts as a
        // pass, and a conditional fail does not.
        EXPECT_EQ(j.pass, r.validity == Validity::Valid && (r.band == Band::Pass || r.band == Band::ConditionalPass));
        // Two kinds of row give no place: noisy traces, whose worst sample is not worked out by
        // hand, and empty stretches. Only for the empty ones must there be no worst sample.
        if (std::isnan(r.worstX)) {
            if (r.reason == FailReason::Empty) {
                EXPECT_FALSE(j.worst.found);
            }
        } else {
            // Fatal, because the checks below index the record with the worst sample. When it
            // fails, the rest of the table is not run.
            ASSERT_TRUE(j.worst.found);
            // A full step is allowed, as half would not do: a trace that changes beyond 137.0
            // first shows it at sample 692, at 137.03125, which is 0.031 away with a half step of
            // 0.0195.
            EXPECT_LE(std::fabs(j.worst.x - r.worstX), kDx) << "worst at " << j.worst.x;
            EXPECT_DOUBLE_EQ(j.worst.value, z[static_cast<size_t>(j.worst.index)]);
            // The place is measured along the whole coupon, not along the judged stretch: 134.0234
            // on a coupon of 124 .. 144 is 50.1 %.
            EXPECT_NEAR(j.worst.percentOfCoupon, 100.0 * (j.worst.x - m.zProbeOpen) / (m.zTraceOpen - m.zProbeOpen),
                        1e-9);
        }
        // Outside the branches above, so that noisy rows have their margin checked although their
        // place is not. Empty rows have no sample to take a margin from.
        if (j.worst.found) {
            EXPECT_NEAR(j.worst.margin, r.margin, r.marginTolerance);
        }
    }
}

// With every option at its default and a valid trace, the verdict is today's, on every row.
TEST(Judgement, DefaultsGiveTodaysVerdictOnEveryRow)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // The row's rule, uncertainty, spread limit and rise times are dropped here. 109.7 guarded
        // at U 0.5 fails in the table, yet passes under these settings just as judge() has it.
        JudgementSettings defaults;
        // These two say what kind of trace it is and not how to decide on it, so they stay with
        // the row. Without the second, an open of 0.98 in reflection units would be taken as 0.98
        // Ohm and read as a short.
        defaults.differential = r.settings.differential;
        defaults.reflectionUnits = r.settings.reflectionUnits;
        Record x, z;
        MaskState m;
        const Judgement j = judgeRow(r, x, z, m, defaults);
        const Verdict today = judge(x, z, m);
        // The plain verdict is carried in every judgement, whatever the class, so it is compared
        // for open and short traces too. The figures are compared exactly, which requires the same
        // samples and the same arithmetic as judge().
        EXPECT_EQ(j.simple.pass, today.pass);
        EXPECT_EQ(j.simple.average, today.average);
        EXPECT_EQ(j.simple.minimum, today.minimum);
        EXPECT_EQ(j.simple.maximum, today.maximum);
        // For an open or a short the word names the class and not PASS or FAIL, so only valid
        // readings can be compared by word.
        if (j.validity == Validity::Valid) {
            EXPECT_EQ(j.pass, today.pass);
            EXPECT_STREQ(verdictWord(j), today.pass ? "PASS" : "FAIL");
        }
    }
}

// Three samples at 111 and one at 85 in limits of 90 .. 110: four lie outside, the dip is the
// worst at 5 under against 1 over, and the spread is 111 - 85 = 26. Only the row's shape, coupon
// and limits are used, and the expectations stand below.
TEST(Judgement, SamplesOutsideAndSpreadOverTheStretch)
{
    Record x, z;
    MaskState m;
    const Row r{"three over, one under", [](int i, double) {
                    return i == at(134.5) || i == at(135) || i == at(135.5) ? 111.0 : i == at(137.0) ? 85.0 : 100.0;
                }, {}, kCs, kCe, 90, 110, Validity::Valid, "FAIL", Band::Fail, false, 137.0, -5.0, 0.0};
    const Judgement j = judgeRow(r, x, z, m, {});
    EXPECT_EQ(j.samplesOutside, 4);
    // Samples 615 to 716 with both ends counted: 716 - 615 + 1 = 102.
    EXPECT_EQ(j.samplesJudged, 102);
    EXPECT_DOUBLE_EQ(j.spread, 26.0);
    // Not exceeded even at 26 Ohm, because the default settings apply no spread limit.
    EXPECT_FALSE(j.spreadExceeded);
    EXPECT_EQ(j.uncertaintyOhm, 0.0);   // simple applies no U
}

// The rule's figures: 4 resolutions of half the system rise time on the round-trip record, at
// c / sqrt(er); on the round-trip length, the test method's table (100 ps: 40 mm, 200 ps: 80 mm)
// at er 2.25 (0.2 mm/ps); one way, as the warning states it, half that.
TEST(Judgement, LengthNeededFollowsTheMethodsTable)
{
    // The length check takes only the mask and the settings, so no record is filled. This coupon
    // of 10 round-trip inches has its judged stretch at 105 .. 107.
    MaskState m;
    placeMask(m, 100.0, 110.0, 90, 110);
    for (const auto& [risePs, mm] : {std::pair{100.0, 40.0}, std::pair{200.0, 80.0}, std::pair{500.0, 200.0}}) {
        const LengthCheck c = checkLength(m, rises(risePs, 0, 2.25));
        // Doubled because neededMm is one way and the table is round trip. The tolerance grows
        // with the length, as the table takes 0.2 mm/ps where light in er 2.25 makes 0.19986:
        // 39.97 against 40 mm, and 199.86 against 200.
        EXPECT_NEAR(2 * c.neededMm, mm, 0.05 * mm / 40);
    }
    // The filter and the instrument combine root-sum-square.
    const LengthCheck c = checkLength(m, rises(120, 160, 2.25));
    // sqrt(120² + 160²) = 200. Half of that, four times over, at 0.2 mm/ps is 80 mm round trip,
    // hence the 40 mm one way expected next.
    EXPECT_DOUBLE_EQ(c.systemRisePs, 200.0);
    EXPECT_NEAR(c.neededMm, 40.0, 0.05);
    EXPECT_DOUBLE_EQ(c.stretchMm, 2.0 * 25.4 / 2);   // 2 round-trip inches between the marks

    char text[96];
    // Lengths are rounded to whole millimetres in the text: 25.4 becomes 25, and 39.97 becomes 40.
    EXPECT_STREQ(tooShortText(c, text, sizeof text), "Coupon too short to judge at 200 ps: 25 mm, needs 40 mm");
    LengthCheck enough = c;
    // Only the flag is changed and the lengths still say 25 against 40, so the empty text shows
    // that the wording follows the flag and does not compare the lengths again.
    enough.tooShort = false;
    EXPECT_STREQ(tooShortText(enough, text, sizeof text), "");
}

// The filter's rise: two box passes of W give 10-90 % in 1.106 W; checked against the filter run
// on a sharp step.
TEST(Judgement, FilterRiseTimeIsTheFiltersOwn)
{
    // About 1.22 ps in seconds. Samples lie two ticks apart in this test, which is why 2 is passed
    // to filterRisePs and appears again in the conversion to picoseconds.
    const double tick = 80e-9 / 65536;
    for (int n : {3, 20, 100}) {
        Trace t;
        // A reference into the trace and not a copy: applyFilter works in place, and the filtered
        // edge is then read through z.
        Record& z = t.wfmDataCombined[0];
        // The step rises within one sample, so the width measured afterwards comes from the filter
        // alone. It sits far enough from the start to leave a flat run before the edge.
        for (int i = 0; i < kRecordLength; ++i) z[static_cast<size_t>(i)] = i < 500 ? 0.0 : 1.0;
        applyFilter(t, n);
        // Each search stops at the first sample at or above its level. Neither has a bound, so
        // both rely on the filtered step reaching 0.9 within the record.
        int i10 = 0, i90 = 0;
        while (z[static_cast<size_t>(i10)] < 0.1) ++i10;
        while (z[static_cast<size_t>(i90)] < 0.9) ++i90;
        const double measuredPs = (i90 - i10) * 2 * tick * 1e12;
        // The crossings are found in whole samples while the formula is continuous, so the two may
        // differ by up to a sample and a half, about 3.7 ps.
        EXPECT_NEAR(filterRisePs(n, tick, 2), measuredPs, 2 * tick * 1e12 * 1.5) << n;
    }
}

// The reason line beside the verdict: where a FAIL fails and by how much (over an upper limit,
// under a lower one, within a narrowed one), the spread, TOO SHORT after it, nothing for a plain
// PASS or for NO CONTACT, which the box names.
TEST(Judgement, ReasonLineSaysWhereAndByHowMuch)
{
    // Coupon 100 .. 160 in: sample 715, at 137.93 in, is 63.2 % of it.
    constexpr int kSpot = 715;
    // One trace per case: 100 Ohm everywhere but at kSpot, with the coupon starting at 100 in. The
    // reason is compared as whole text, so rounding, units and punctuation are all part of what is
    // checked.
    struct Case {
        const char* name;
        double spot;          // the value at kSpot, 100 elsewhere
        JudgementSettings settings;
        double couponEnd;
        const char* reason;
    };
    const double x = kX0 + kSpot * kDx;
    (void)x;
    // The judged stretch of 100 .. 160 is 130 .. 142 and takes in the spot. It is 12 round-trip
    // inches, 152.4 mm of line, while 1000 ps at the dielectric 2.3 needs 4 * 500 * 0.1977 / 2, or
    // about 198 mm. An excess of 0.004 is given three decimals because one would print it as 0.0.
    const Case cases[] = {
        {"a plain PASS", 100.0, {}, 160, ""},
        {"over the upper limit", 110.3, {}, 160, "FAIL at 63 % (137.9 in): 110.3 Ohm, 0.3 over 110.0"},
        {"under the lower limit", 89.2, {}, 160, "FAIL at 63 % (137.9 in): 89.2 Ohm, 0.8 under 90.0"},
        {"a hair over: three decimals", 110.004, {}, 160, "FAIL at 63 % (137.9 in): 110.0 Ohm, 0.004 over 110.0"},
        {"guarded: inside, within U", 109.7, with(DecisionRule::Guarded, 0.5), 160,
         "FAIL at 63 % (137.9 in): 109.7 Ohm, within 0.3 of 110.0"},
        {"bands: conditional pass", 109.7, with(DecisionRule::Bands, 0.5), 160,
         "CONDITIONAL PASS at 63 % (137.9 in): 109.7 Ohm, within 0.3 of 110.0"},
        {"bands: conditional fail", 110.2, with(DecisionRule::Bands, 0.5), 160,
         "CONDITIONAL FAIL at 63 % (137.9 in): 110.2 Ohm, 0.2 over 110.0"},
        {"spread over its limit", 106.0, spread(5.0), 160, "FAIL: spread 6.0 Ohm, over the limit of 5.0"},
        {"no contact: the box says it", 500.0, {}, 160, ""},
        {"too short, passing", 100.0, rises(0, 1000), 160,
         "Coupon too short to judge at 1000 ps: 152 mm, needs 198 mm"},
        {"too short, failing", 110.3, rises(0, 1000), 160,
         "FAIL at 63 % (137.9 in): 110.3 Ohm, 0.3 over 110.0; Coupon too short to judge at 1000 ps: 152 mm, needs 198 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record xs, z;
        for (int i = 0; i < kRecordLength; ++i) {
            xs[static_cast<size_t>(i)] = kX0 + i * kDx;
            // 500 fills the whole record and not just the spot, since a single open sample would
            // be a valid reading that fails and not NO CONTACT.
            z[static_cast<size_t>(i)] = c.spot == 500.0 ? 500.0 : i == kSpot ? c.spot : 100.0;
        }
        MaskState m;
        placeMask(m, 100.0, c.couponEnd, 90.0, 110.0);
        const Judgement j = judgeReading(xs, z, m, c.settings);
        char text[kVerdictReasonSize];
        EXPECT_STREQ(verdictReason(j, text, sizeof text), c.reason);
        // Cut to the room given, never past it.
        char small[12];
        verdictReason(j, small, sizeof small);
        // Twelve bytes hold eleven characters and the terminator, so "FAIL at 63 " is what must
        // remain of a longer line. Where the reason is empty, the comparison requires an empty
        // string in the buffer as well.
        EXPECT_EQ(std::strncmp(small, c.reason, sizeof small - 1), 0);
    }
}

// The word of a rule must find that same rule again, so ruleWord and findDecisionRule have to
// change together when a rule is added or renamed.
TEST(Judgement, RuleWordsReadBack)
{
    for (DecisionRule r : {DecisionRule::Simple, DecisionRule::Guarded, DecisionRule::Bands})
        EXPECT_EQ(findDecisionRule(ruleWord(r)), r);
    // Matching is by exact spelling, capitals included. An unknown or empty word gives no rule at
    // all and does not fall back to the default, so the caller has to deal with the absence.
    EXPECT_FALSE(findDecisionRule("Simple"));
    EXPECT_FALSE(findDecisionRule(""));
}

}  // namespace
}  // namespace kelvaro
