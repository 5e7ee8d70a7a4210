// The mask drawing: values from the panel, axes, the four plots and the live trace.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "program/accessors.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

// Every test gets a new program of its own. The link and the clock are declared before p because
// members are built in that order and p is built from both.
struct PassMaskTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    Program p{link, clock};

    // The panels are loaded first because the setters write to their controls. The coupon is 12
    // long, which puts its 50 % mark at 100 + 6 = 106 and its 70 % mark at 100 + 8.4 = 108.4.
    void SetUp() override
    {
        test::loadPanels(p);
        p.state.settings.ymin = 0.0;
        p.state.settings.ymax = 150.0;
        setXStart(p.ui, p.state.settings, 95.0);
        setXEnd(p.ui, p.state.settings, 125.0);
        setCouponStart(p.ui, p.state.settings, 100.0);
        setCouponEnd(p.ui, p.state.settings, 112.0);
        setLimitMin(p.ui, 45.0);
        setLimitMax(p.ui, 55.0);
    }
    // Draws a flat line at 50 and keeps its handle in plots.livePlot, the field through which
    // refreshMask finds the trace to clear.
    int liveTrace()
    {
        const std::array<double, 2> x{95, 125}, y{50, 50};
        return p.state.plots.livePlot = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(113, 233, 70), LineWidth::Thick);
    }
    // An unknown handle gives a default Plot, so a plot that was never drawn shows up as failed
    // expectations and not as an access to an empty optional.
    Plot plot(int handle) const { return p.ui.plot(PANEL, PANEL_WAVEFORM, handle).value_or(Plot{}); }
    // Only the first count points are copied, so whatever storage lies behind them does not enter
    // the comparison.
    static std::vector<double> xs(const Plot& pl) { return {pl.x.begin(), pl.x.begin() + pl.count}; }
    static std::vector<double> ys(const Plot& pl) { return {pl.y.begin(), pl.y.begin() + pl.count}; }
};

TEST_F(PassMaskTest, DrawsTheWindowBracketsAndCouponLinesFromThePanel)
{
    EXPECT_EQ(refreshMask(p, 0), 1);
    const MaskState& m = p.state.mask;
    EXPECT_DOUBLE_EQ(m.zProbeOpen, 100.0);
    EXPECT_DOUBLE_EQ(m.zTraceOpen, 112.0);
    EXPECT_DOUBLE_EQ(m.zTrace50, 106.0);
    EXPECT_DOUBLE_EQ(m.zTrace70, 108.4);
    EXPECT_DOUBLE_EQ(m.zLower, 45.0);
    EXPECT_DOUBLE_EQ(m.zUpper, 55.0);

    GraphState g;
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_EQ(g.xScaling, AxisScaling::Fixed);
    EXPECT_DOUBLE_EQ(g.xMin, 95.0);
    EXPECT_DOUBLE_EQ(g.xMax, 125.0);
    EXPECT_DOUBLE_EQ(g.yMin, 0.0);
    EXPECT_DOUBLE_EQ(g.yMax, 150.0);

    const PlotHandles& h = p.state.plots;
    const Plot upper = plot(h.upperLimitPlot), lower = plot(h.lowerLimitPlot);
    const Plot start = plot(h.probeOpenPlot), end = plot(h.couponOpenPlot);
    // The upper limit is one line that comes down from the top of the graph at 106, runs along 55
    // to 108.4 and goes back up. The lower limit mirrors it from the bottom edge, with the same x
    // values.
    EXPECT_EQ(xs(upper), (std::vector<double>{106.0, 106.0, 108.4, 108.4}));
    EXPECT_EQ(ys(upper), (std::vector<double>{150.0, 55.0, 55.0, 150.0}));
    EXPECT_EQ(xs(lower), xs(upper));
    EXPECT_EQ(ys(lower), (std::vector<double>{0.0, 45.0, 45.0, 0.0}));
    EXPECT_EQ(xs(start), (std::vector<double>{100.0, 100.0}));
    EXPECT_EQ(ys(start), (std::vector<double>{150.0, 0.0}));
    EXPECT_EQ(xs(end), (std::vector<double>{112.0, 112.0}));
    for (const Plot& pl : {upper, lower}) EXPECT_EQ(pl.colour, makeColor(255, 0, 255));
    for (const Plot& pl : {start, end}) EXPECT_EQ(pl.colour, makeColor(255, 255, 0));
    for (const Plot& pl : {upper, lower, start, end}) {
        EXPECT_EQ(pl.width, LineWidth::Thin);
        EXPECT_TRUE(pl.snapExcluded);
    }
}

TEST_F(PassMaskTest, RedrawReplacesTheMaskAndClearsTheLiveTraceOnlyWhenAsked)
{
    const int live = liveTrace();
    refreshMask(p, 0);
    // This handle is kept to show that the second refresh deletes the old plots: five remain, the
    // four of the mask and the live trace, and the old handle no longer finds anything.
    const int firstUpper = p.state.plots.upperLimitPlot;
    refreshMask(p, 0);
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 5);
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, firstUpper));
    EXPECT_EQ(p.state.plots.livePlot, live);

    // Light background: thick lines, cyan coupon lines.
    p.ui.setMenuChecked(MENUBAR_PLOT_DARK, false);
    p.ui.setMenuChecked(MENUBAR_PLOT_LIGHT, true);
    refreshMask(p, 1);
    // With 1 as its argument refreshMask deletes the live plot and also zeroes the stored handle,
    // so nothing keeps pointing at a deleted plot.
    EXPECT_EQ(p.state.plots.livePlot, 0);
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, live));
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 4);
    EXPECT_EQ(plot(p.state.plots.upperLimitPlot).width, LineWidth::Thick);
    EXPECT_EQ(plot(p.state.plots.couponOpenPlot).colour, makeColor(0, 255, 255));
}

TEST_F(PassMaskTest, SetMaskPutsLimitsCouponAndWindowInOrder)
{
    struct Case {
        double lo, hi, cs, ce, xs, xe, zero;
        double wantLo, wantHi, wantCs, wantCe, wantXs, wantXe;   // as the panel shows them
    };
    // Limits are kept at least 0.001 apart as displayed, the upper one moving unless it is already
    // at 250. A window edge inside the coupon moves to one inch outside it: 105 becomes 99 for a
    // coupon from 100, and 110 becomes 113 for one ending at 112. The panel's maximum of 180 caps
    // this, so a coupon ending at 180 gets a window ending there too.
    const Case cases[] = {
        {110, 90, 100, 112, 95, 125, 0, 90, 110, 100, 112, 95, 125},     // reversed limits
        {100, 100, 100, 112, 95, 125, 0, 100, 100.001, 100, 112, 95, 125},   // equal limits part
        {250, 250, 100, 112, 95, 125, 0, 249.999, 250, 100, 112, 95, 125},   // at the top, downwards
        {0, 0.0001, 100, 112, 95, 125, 0, 0, 0.001, 100, 112, 95, 125},      // equal at three decimals
        {45.0004, 45, 100, 112, 95, 125, 0, 45, 45.001, 100, 112, 95, 125},  // reversed, within a digit
        {0.0005, 0.0014, 100, 112, 95, 125, 0, 0.0005, 0.002, 100, 112, 95, 125},   // written 0.001, 0.001
        {249.9996, 250, 100, 112, 95, 125, 0, 249.999, 250, 100, 112, 95, 125},     // at the top, downwards
        {90, 110, 112, 100, 95, 125, 0, 90, 110, 100, 112, 95, 125},     // reversed coupon
        {90, 110, 100, 101, 95, 125, 0, 90, 110, 100, 104, 95, 125},     // minimum width 4 in
        {90, 110, 180, 180, 95, 125, 0, 90, 110, 176, 180, 95, 180},     // at the top, starts earlier
        {90, 110, 100, 112, 105, 120, 0, 90, 110, 100, 112, 99, 120},    // window start widened
        {90, 110, 100, 112, 95, 110, 0, 90, 110, 100, 112, 95, 113},     // window end widened
        {90, 110, 10, 22, 15, 40, 2.5, 90, 110, 10, 22, 9, 40},          // shown frame with a zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " coupon " << c.cs << ".." << c.ce);
        p.state.settings.xZero = c.zero;
        // The shown value is the stored one minus the zero, so it may go down to -2.5 in the last
        // case. The minimum is moved first, so the setters meet the range that belongs to this
        // case.
        for (int id : {PANEL_XSTART, PANEL_XEND, PANEL_COUPONSTART, PANEL_COUPONEND})
            p.ui.setNumericMinimum(PANEL, id, -c.zero);
        setXStart(p.ui, p.state.settings, c.xs + c.zero);
        setXEnd(p.ui, p.state.settings, c.xe + c.zero);
        setCouponStart(p.ui, p.state.settings, c.cs + c.zero);
        setCouponEnd(p.ui, p.state.settings, c.ce + c.zero);
        setLimitMin(p.ui, c.lo);
        setLimitMax(p.ui, c.hi);
        EXPECT_EQ(setMask(p), 1);
        EXPECT_DOUBLE_EQ(getLimitMin(p.ui), c.wantLo);
        EXPECT_DOUBLE_EQ(getLimitMax(p.ui), c.wantHi);
        EXPECT_DOUBLE_EQ(getCouponStart(p.ui), c.wantCs);
        EXPECT_DOUBLE_EQ(getCouponEnd(p.ui), c.wantCe);
        EXPECT_DOUBLE_EQ(getXStart(p.ui), c.wantXs);
        EXPECT_DOUBLE_EQ(getXEnd(p.ui), c.wantXe);
        // The settings keep the value with the zero added: in the last case the panel shows 10 and
        // couponStart holds 12.5.
        EXPECT_DOUBLE_EQ(p.state.settings.couponStart, c.wantCs + c.zero);
        EXPECT_DOUBLE_EQ(p.state.settings.xStart, c.wantXs + c.zero);
    }
}

// A record whose x runs 100.0, 100.25, 100.5, ... holding value everywhere.
struct TestMaskTest : PassMaskTest {
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base one has to be called here to load
        // the panels. The limits then become 90 and 110, so that the flat record of 100 passes.
        PassMaskTest::SetUp();
        setLimitMin(p.ui, 90.0);
        setLimitMax(p.ui, 110.0);
        for (int i = 0; i < kRecordLength; ++i) p.state.wfm.wfmDataX[static_cast<size_t>(i)] = 100.0 + 0.25 * i;
        fill(100.0);
    }
    void fill(double v) { p.state.wfm.wfmDataCombined[0].fill(v); }
    // Turns a position into its sample, so at(106.25) is number 25. The position must lie within
    // the record, as nothing here checks it, and one between two samples gives the earlier.
    double& at(double x) { return p.state.wfm.wfmDataCombined[0][static_cast<size_t>((x - 100.0) / 0.25)]; }
    std::string verdict() const { return p.ui.label(PANEL, PANEL_PASSFAIL); }
    double readout(int id) const { return p.ui.getDouble(PANEL, id); }
};

TEST_F(TestMaskTest, JudgesTheNineSamplesFrom50To70PercentOfTheCoupon)
{
    refreshMask(p, 0);   // coupon 100..112: window 106 .. 108.4
    // Samples at 106.25 .. 108.25 count; 106.0 (on the 50 % mark) and 108.5 do not.
    at(106.0) = 150.0;
    // 150 is above the upper limit of 110, so counting either neighbour would turn the PASS into a
    // FAIL and raise the maximum.
    at(108.5) = 150.0;
    at(106.25) = 94.0;
    at(108.25) = 104.0;
    testMask(p);
    EXPECT_EQ(verdict(), " PASS ");
    EXPECT_EQ(p.state.mask.passMask, 1);
    EXPECT_EQ(p.ui.buttonColour(PANEL, PANEL_PASSFAIL), makeColor(76, 157, 47));
    EXPECT_DOUBLE_EQ(readout(PANEL_IMPED), (94.0 + 104.0 + 7 * 100.0) / 9);
    EXPECT_DOUBLE_EQ(readout(PANEL_MIN), 94.0);
    EXPECT_DOUBLE_EQ(readout(PANEL_MAX), 104.0);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OHM2), "Differential");

    // One sample of 110.5 Ohm fails the coupon; values equal to a limit pass.
    at(106.25) = 90.0;
    // The average is now 910.5 / 9, about 101.2 and well within the limits, so the FAIL shows that
    // single samples are judged and not their mean.
    at(107.0) = 110.5;
    at(108.25) = 110.0;
    testMask(p);
    EXPECT_EQ(verdict(), " FAIL ");
    EXPECT_EQ(p.state.mask.passMask, 0);
    EXPECT_EQ(p.ui.buttonColour(PANEL, PANEL_PASSFAIL), makeColor(233, 83, 83));
    EXPECT_DOUBLE_EQ(readout(PANEL_MAX), 110.5);
}

TEST_F(TestMaskTest, WindowAtOrBeyondTheRecordEdges)
{
    // The window starts before the first sample: the scan runs, the statistics do not.
    setCouponStart(p.ui, p.state.settings, 90.0);
    setCouponEnd(p.ui, p.state.settings, 100.0);   // window 95 .. 97: below every x
    setXStart(p.ui, p.state.settings, 80.0);
    refreshMask(p, 0);
    testMask(p);
    // No sample was reached, so the readouts show the values the scan starts from: 500 for the
    // minimum and 0 for the maximum.
    EXPECT_DOUBLE_EQ(readout(PANEL_IMPED), 0.0);
    EXPECT_DOUBLE_EQ(readout(PANEL_MIN), 500.0);
    EXPECT_DOUBLE_EQ(readout(PANEL_MAX), 0.0);

    setXStart(p.ui, p.state.settings, 60.0);
    setCouponStart(p.ui, p.state.settings, 70.0);
    setCouponEnd(p.ui, p.state.settings, 120.0);   // window 95 .. 105: i50 = 0, i70 = 21
    refreshMask(p, 0);
    // 103.0 is sample 12, inside the window, so it is judged and fails. The average still stays 0
    // because the window begins before the first sample.
    at(103.0) = 120.0;
    testMask(p);
    EXPECT_EQ(verdict(), " FAIL ");
    EXPECT_DOUBLE_EQ(readout(PANEL_IMPED), 0.0);

    // An empty window after a PASS: nothing judged, so no PASS is left standing, and no NaN.
    fill(100.0);
    setCouponStart(p.ui, p.state.settings, 100.0);
    setCouponEnd(p.ui, p.state.settings, 112.0);
    refreshMask(p, 0);
    testMask(p);
    // The PASS has to stand first, or the FAIL expected below could be left over from the case
    // before.
    ASSERT_EQ(verdict(), " PASS ");
    // From 112 to 100 the 50 % mark is 106 and the 70 % mark 103.6, so the window ends before it
    // starts. setMask is not called here, since it would put the two ends in order.
    for (auto [cs, ce] : {std::pair{112.0, 100.0}, std::pair{400.0, 412.0}}) {
        SCOPED_TRACE(cs);
        setCouponStart(p.ui, p.state.settings, cs);   // reversed, or beyond the record's last sample (355.75)
        setCouponEnd(p.ui, p.state.settings, ce);
        refreshMask(p, 0);
        testMask(p);
        EXPECT_EQ(verdict(), " FAIL ");
        EXPECT_EQ(p.state.mask.passMask, 0);
        EXPECT_DOUBLE_EQ(readout(PANEL_IMPED), 0.0);
        EXPECT_DOUBLE_EQ(readout(PANEL_MIN), 500.0);
        EXPECT_DOUBLE_EQ(readout(PANEL_MAX), 0.0);
    }
}

}  // namespace
}  // namespace kelvaro
