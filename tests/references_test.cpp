#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "program/startup.h"

#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/references.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using test::ProgramBench;

constexpr Rgb kTint = makeColor(233, 233, 113);
constexpr int kPositionFields[] = {PANEL_XSTART, PANEL_XEND, PANEL_COUPONSTART, PANEL_COUPONEND};

struct ReferencesTest : testing::Test {
    ProgramBench b;
    Program& p = b.start();
    SettingsState& s = p.state.settings;

    void expectTint(Rgb colour)
    {
        for (int field : kPositionFields) EXPECT_EQ(p.ui.textBackground(PANEL, field), colour) << field;
    }
};

TEST_F(ReferencesTest, ZeroAtAValueMovesTheCouponThereAndShowsPositionsFromIt)
{
    ASSERT_EQ(s.couponStart, 132.0);
    ASSERT_EQ(s.couponEnd, 144.0);
    expectTint(kWhite);

    EXPECT_EQ(setZero(p, 120.5), 1);
    EXPECT_EQ(s.xZero, 120.5);
    EXPECT_EQ(s.couponStart, 120.5);
    EXPECT_EQ(s.couponEnd, 132.5);
    EXPECT_DOUBLE_EQ(getCouponStart(p.ui), 0.0);
    EXPECT_DOUBLE_EQ(getCouponEnd(p.ui), 12.0);
    EXPECT_EQ(s.xStart, 110.0);   // the window keeps its absolute place
    EXPECT_EQ(s.xEnd, 150.0);
    EXPECT_DOUBLE_EQ(getXStart(p.ui), -10.5);
    EXPECT_DOUBLE_EQ(getXEnd(p.ui), 29.5);
    EXPECT_EQ(p.ui.numericMinimum(PANEL, PANEL_XSTART), -120.5);
    EXPECT_EQ(p.ui.numericMinimum(PANEL, PANEL_XEND), -120.5);
    EXPECT_EQ(p.ui.numericMinimum(PANEL, PANEL_COUPONSTART), 0.0);
    expectTint(kTint);

    // Clearing it: absolute positions again, white, and the coupon stays where it is.
    EXPECT_EQ(setZero(p, 0.0), 1);
    EXPECT_EQ(s.xZero, 0.0);
    EXPECT_EQ(s.couponStart, 120.5);
    EXPECT_EQ(s.couponEnd, 132.5);
    EXPECT_DOUBLE_EQ(getCouponStart(p.ui), 120.5);
    EXPECT_DOUBLE_EQ(getXStart(p.ui), 110.0);
    EXPECT_EQ(p.ui.numericMinimum(PANEL, PANEL_XSTART), 0.0);
    expectTint(kWhite);
}

TEST_F(ReferencesTest, FoundZeroIsTheOpenProbeTipAndTheSearchLeavesUnitsAndZeroAlone)
{
    setZero(p, 2.0);
    b.instrument.setFixture(sim::Fixture::ProbeOpen);
    const double tip = b.instrument.model().probeTipX;   // 130 in on the Q4

    const double x = findOpen(p);
    EXPECT_NEAR(x, tip, 0.5);
    EXPECT_EQ(s.xZero, 2.0);
    EXPECT_EQ(s.yUnits, 2);
    // The record it searched holds reflection coefficients on the absolute axis: in
    // differential mode the sum of both lines, which an open end takes to 2.
    EXPECT_NEAR(p.state.wfm.wfmDataCombined[0][1000], 2.0, 0.05);
    EXPECT_NEAR(p.state.wfm.wfmDataX[0], 110.0, 0.01);

    // On a load nothing reaches 0.6.
    b.instrument.setFixture(sim::Fixture::Load100Differential);
    EXPECT_EQ(findOpen(p), 0.0);

    // Set Zero Reference, confirmed with the probe open: the coupon starts at the tip.
    b.instrument.setFixture(sim::Fixture::ProbeOpen);
    b.desktop.confirmAnswers = {1};
    EXPECT_EQ(setZero(p, -1.0), 1);
    const auto asked = b.desktop.askedOf(ScriptedDesktop::Kind::Confirm);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Set End of Probe");
    EXPECT_EQ(asked[0].text,
              "Please ensure the Probe is in open before setting a new horizontal reference point.\n\n"
              "Do you want to continue?");
    EXPECT_NEAR(s.xZero, tip, 0.5);
    EXPECT_EQ(s.couponStart, s.xZero);
    EXPECT_DOUBLE_EQ(s.couponEnd - s.couponStart, 12.0);
    expectTint(kTint);
}

TEST_F(ReferencesTest, DecliningEitherSearchChangesNothing)
{
    setZero(p, 3.0);
    const SettingsState before = s;
    const double shownStart = getXStart(p.ui);
    const size_t records = static_cast<size_t>(b.instrument.recordsAnswered());
    b.desktop.confirmAnswers = {0, 0};
    EXPECT_EQ(setZero(p, -1.0), 1);
    EXPECT_EQ(setCouponOpen(p, -1.0), 1);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm)[1].title, "Set End of Coupon");
    EXPECT_EQ(static_cast<size_t>(b.instrument.recordsAnswered()), records);
    EXPECT_EQ(s.xZero, before.xZero);
    EXPECT_EQ(s.couponStart, before.couponStart);
    EXPECT_EQ(s.couponEnd, before.couponEnd);
    EXPECT_EQ(getXStart(p.ui), shownStart);
    expectTint(kTint);
}

TEST_F(ReferencesTest, CouponEndIsFoundOnTheCouponOrResetToTheModelDefault)
{
    // The differential coupon is open 14 in past the tip.
    const double end = b.instrument.model().probeTipX + b.instrument.model().couponLengthX;
    setCouponEnd(p.ui, p.state.settings, 150.0);
    b.desktop.confirmAnswers = {1};
    EXPECT_EQ(setCouponOpen(p, -1.0), 1);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm)[0].text,
              "Please ensure the Probe is connected to the Coupon before continuting.\n\nDo you want to continue?");
    EXPECT_NEAR(s.couponEnd, end, 0.5);
    EXPECT_EQ(s.couponStart, 132.0);
    EXPECT_EQ(s.xZero, 0.0);

    // Any value of 0 or more resets to the default.
    for (double value : {0.0, 7.5}) {
        setCouponEnd(p.ui, p.state.settings, 150.0);
        setCouponOpen(p, value);
        EXPECT_EQ(s.couponEnd, s.couponEndDefault);
    }
}

// A search that finds no open end past the coupon start (the probe on a load, or an open end
// before the coupon) keeps the end and says so; Reset Coupon keeps the coupon's minimum length
// past a start that lies beyond the default end. Either way the coupon still ends after it
// starts, so the settings saved at exit load back.
TEST_F(ReferencesTest, ACouponEndThatIsNotFoundOrLiesBeforeTheStartKeepsTheCoupon)
{
    const std::string refused =
        "> ERROR #2252: No open coupon end found past the coupon start. Coupon end not changed.\n";
    struct Case {
        const char* name;
        sim::Fixture fixture;
        double couponStart;
    };
    const Case cases[] = {
        {"nothing reaches 0.6", sim::Fixture::Load100Differential, 132.0},
        {"the open probe tip lies before the coupon start", sim::Fixture::ProbeOpen, 135.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCouponStart(p.ui, p.state.settings, c.couponStart);
        setCouponEnd(p.ui, p.state.settings, 141.0);
        b.instrument.setFixture(c.fixture);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        b.desktop.confirmAnswers = {1};
        EXPECT_EQ(setCouponOpen(p, -1.0), 1);
        EXPECT_EQ(s.couponEnd, 141.0);
        EXPECT_DOUBLE_EQ(getCouponEnd(p.ui), 141.0);
        EXPECT_EQ(b.log(), refused);
    }

    setCouponStart(p.ui, p.state.settings, 150.0);
    setCouponOpen(p, 0.0);
    EXPECT_DOUBLE_EQ(s.couponEnd, 150.0 + s.minCouponWidth[3]);
}

TEST_F(ReferencesTest, AProbeEndThatIsNotFoundKeepsTheZero)
{
    setZero(p, 120.5);
    b.instrument.setFixture(sim::Fixture::Load100Differential);
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    b.desktop.confirmAnswers = {1};
    EXPECT_EQ(setZero(p, -1.0), 1);
    EXPECT_EQ(s.xZero, 120.5);
    EXPECT_EQ(s.couponStart, 120.5);
    expectTint(kTint);
    EXPECT_EQ(b.log(), "> ERROR #2251: No open probe end found. Zero reference not changed.\n");
}

// Set Zero Reference, Find Coupon End and Reset Defaults say what they set, in inches as the
// fields show them: the coupon end counted from the zero found before it.
TEST_F(ReferencesTest, TheReferenceItemsLogWhatTheySet)
{
    registerCallbacks(p);
    const sim::ModelSpec& m = b.instrument.model();
    struct Case {
        const char* name;
        sim::Fixture fixture;
        int item;
        double (*value)(Program&);   // what the item set, as the panel shows it
        double expected;
        const char* said;            // the log line, with the value as %.3f
    };
    const Case cases[] = {
        {"Set Zero Reference", sim::Fixture::ProbeOpen, MENUBAR_CAL_SETZERO,
         [](Program& q) { return q.state.settings.xZero; }, m.probeTipX, "> Zero reference set to %.3f in.\n"},
        {"Find Coupon End", sim::Fixture::CouponDifferential, MENUBAR_CAL_COUPONOPEN,
         [](Program& q) { return getCouponEnd(q.ui); }, m.couponLengthX,
         "> Coupon end set to %.3f in.\n"},
        {"Reset Defaults", sim::Fixture::CouponDifferential, MENUBAR_FILE_RESETSETTINGS,
         [](Program& q) { return getCouponEnd(q.ui); }, 144.0,
         "> Settings reset to defaults: zero reference 0.000 in, coupon end %.3f in.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.instrument.setFixture(c.fixture);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        b.desktop.confirmAnswers = {1};
        p.ui.menuSelected(c.item);
        const double value = c.value(p);
        EXPECT_NEAR(value, c.expected, 0.5);
        char said[128];
        std::snprintf(said, sizeof said, c.said, value);
        EXPECT_EQ(b.log(), said);
        onAsyncTimer(p);
    }
}

// The cursors stay on the samples they were on when the zero moves, so their readouts keep
// meaning something (they are not pushed to the end of the trace).
TEST_F(ReferencesTest, CursorsKeepTheirSamplesWhenTheZeroMoves)
{
    registerCallbacks(p);
    b.instrument.setFixture(sim::Fixture::ProbeOpen);
    b.desktop.confirmAnswers = {1};
    p.ui.menuSelected(MENUBAR_CAL_SETZERO);
    ASSERT_GT(s.xZero, 100.0);
    onAsyncTimer(p);   // the acquisition the menu item asked for

    GraphState g;
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_EQ(g.cursors[0].plot, p.state.plots.livePlot);
    EXPECT_EQ(g.cursors[0].index, 333);
    EXPECT_EQ(g.cursors[1].index, 667);
    EXPECT_DOUBLE_EQ(g.cursors[0].x, p.state.wfm.wfmDataX[333]);
    EXPECT_LT(g.cursors[0].x, 0.0);   // before the probe end, counted from it

    p.ui.menuSelected(MENUBAR_CAL_RESETZERO);
    onAsyncTimer(p);
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_EQ(g.cursors[0].index, 333);
    EXPECT_EQ(g.cursors[1].index, 667);
}

TEST_F(ReferencesTest, MenuItemsResumeTheTimerAndAskForAnAcquisitionEvenWhenDeclined)
{
    registerCallbacks(p);
    p.ui.setInt(PANEL, PANEL_ACQUIREMODE, 0);
    p.state.timer.asyncAcqCount = 0;
    b.desktop.confirmAnswers = {0};
    p.ui.menuSelected(MENUBAR_CAL_SETZERO);
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 1);
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::WhenStale);

    // Reset Zero: cleared, and the mask redrawn without the live trace.
    setZero(p, 5.0);
    p.ui.menuSelected(MENUBAR_CAL_RESETZERO);
    EXPECT_EQ(s.xZero, 0.0);
    EXPECT_EQ(p.state.plots.livePlot, 0);
    EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 2);
}

}  // namespace
}  // namespace kelvaro
