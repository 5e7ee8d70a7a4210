// The mask drawing: values from the panel, axes, the four plots and the live trace.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/program.h"
#include "settings/accessors.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "waveform/pass_mask.h"

namespace kelvaro {
namespace {

struct PassMaskTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    Program p{link, clock};

    void SetUp() override
    {
        test::loadPanels(p);
        p.state.settings.ymin = 0.0;
        p.state.settings.ymax = 150.0;
        setXStart(p, 95.0);
        setXEnd(p, 125.0);
        setCouponStart(p, 100.0);
        setCouponEnd(p, 112.0);
        setLimitMin(p, 45.0);
        setLimitMax(p, 55.0);
    }
    int liveTrace()
    {
        const std::array<double, 2> x{95, 125}, y{50, 50};
        return p.state.plots.WfmActive = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(113, 233, 70), LineWidth::Thick);
    }
    Plot plot(int handle) const { return p.ui.plot(PANEL, PANEL_WAVEFORM, handle).value_or(Plot{}); }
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
    const Plot upper = plot(h.WfmHandleUpperLimit), lower = plot(h.WfmHandleLowerLimit);
    const Plot start = plot(h.WfmHandleProbeOpen), end = plot(h.WfmHandleCouponOpen);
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
    const int firstUpper = p.state.plots.WfmHandleUpperLimit;
    refreshMask(p, 0);
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 5);
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, firstUpper));
    EXPECT_EQ(p.state.plots.WfmActive, live);

    // Light background: thick lines, cyan coupon lines.
    p.ui.setMenuChecked(MENUBAR_PLOT_DARK, false);
    p.ui.setMenuChecked(MENUBAR_PLOT_LIGHT, true);
    refreshMask(p, 1);
    EXPECT_EQ(p.state.plots.WfmActive, 0);
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, live));
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 4);
    EXPECT_EQ(plot(p.state.plots.WfmHandleUpperLimit).width, LineWidth::Thick);
    EXPECT_EQ(plot(p.state.plots.WfmHandleCouponOpen).colour, makeColor(0, 255, 255));
}

}  // namespace
}  // namespace kelvaro
