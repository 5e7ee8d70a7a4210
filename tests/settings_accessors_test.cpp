// The settings accessors: control and program-wide value kept in step, the position
// convention, channel changes and the background scheme.
#include <gtest/gtest.h>

#include <array>

#include "program/accessors.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

// Runs the settings accessors against a Program with its panels loaded, and compares what the
// settings hold with what the controls, menus and graph show. A test usually puts the controls or
// settings into a known state, calls one accessor, then reads both sides back. Plot handles in the
// program's state, where 0 means no plot, tell whether a trace was dropped, kept or redrawn. Cases
// in a table share one Program, so each has to set up or clear what the one before it left.
struct AccessorsTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    // Must stay below link and clock: members are built in declaration order, and this one takes
    // references to both.
    Program p{link, clock};
    // An alias into p, so a value set through p.state.settings can be read here without another
    // lookup.
    SettingsState& s = p.state.settings;

    void SetUp() override { test::loadPanels(p); }

    // A live trace on the graph, as an acquisition leaves it.
    void drawLiveTrace()
    {
        const std::array<double, 3> x{100, 110, 120}, y{50, 50, 50};
        // Overwrites the stored handle without deleting the plot it named, so tests that draw
        // repeatedly delete the old trace first.
        p.state.plots.livePlot = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(113, 233, 70), LineWidth::Thick);
    }
    GraphState graph() const
    {
        // A copy taken at this moment; call again after a change to see it.
        GraphState g;
        p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
        return g;
    }
    void checkOnly(int item)
    {
        // An item that is none of the three, such as 0, unchecks them all.
        for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) p.ui.setMenuChecked(i, i == item);
    }
};

TEST_F(AccessorsTest, PositionsAreStoredAbsoluteAndShownFromTheZero)
{
    using Setter = int (*)(UiModel&, SettingsState&, double);
    using Getter = double (*)(const UiModel&);
    struct Case {
        Setter set;
        Getter get;
        double SettingsState::*value;
        int control;
    };
    // The table pairs each setter with its getter, settings field and control, so a function wired
    // to a neighbour's field or control fails.
    const Case cases[] = {
        {setXStart, getXStart, &SettingsState::xStart, PANEL_XSTART},
        {setXEnd, getXEnd, &SettingsState::xEnd, PANEL_XEND},
        {setCouponStart, getCouponStart, &SettingsState::couponStart, PANEL_COUPONSTART},
        {setCouponEnd, getCouponEnd, &SettingsState::couponEnd, PANEL_COUPONEND},
    };
    // A zero other than 0 is needed to tell the two conventions apart: 12 is stored and 12 - 2 =
    // 10 is shown. Passing the shown 10 straight back would move the position by 2 each time.
    s.xZero = 2.0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(p.ui, s, 12.0), 1);
        EXPECT_DOUBLE_EQ(s.*c.value, 12.0);
        EXPECT_DOUBLE_EQ(p.ui.getDouble(PANEL, c.control), 10.0);
        EXPECT_DOUBLE_EQ(c.get(p.ui), 10.0);
        // A caller taking the shown value back adds the zero.
        c.set(p.ui, s, c.get(p.ui) + s.xZero);
        EXPECT_DOUBLE_EQ(s.*c.value, 12.0);
    }
}

TEST_F(AccessorsTest, ChannelChangeRescalesLimitsAndAxisOnlyAcrossScales)
{
    struct Case {
        const char* what;
        int fromItem;
        double ymax, lo, hi;
        int code;
        double ymaxAfter, loAfter, hiAfter;
        int checkedAfter;      // 0: the check marks stay as they were
    };
    // Going from differential to a single channel halves the limits (90 and 110 become 45 and 55)
    // and takes the axis from 250 to 150; going back doubles them. Nothing is rescaled when the
    // scale stays the same or the axis already has the target value, as a second halving would
    // spoil limits that already fit. An unknown code changes nothing, yet still returns 1.
    const Case cases[] = {
        {"diff to CH1", MENUBAR_CHANNEL_DIFF, 250, 90, 110, kChanCh1, 150, 45, 55, MENUBAR_CHANNEL_CH1},
        {"CH1 to CH2", MENUBAR_CHANNEL_CH1, 150, 45, 55, kChanCh2, 150, 45, 55, MENUBAR_CHANNEL_CH2},
        {"diff to diff, axis low", MENUBAR_CHANNEL_DIFF, 100, 45, 55, kChanDiff, 100, 45, 55, MENUBAR_CHANNEL_DIFF},
        {"CH2 to diff", MENUBAR_CHANNEL_CH2, 150, 45, 55, kChanDiff, 250, 90, 110, MENUBAR_CHANNEL_DIFF},
        {"CH1 to diff, axis already 250", MENUBAR_CHANNEL_CH1, 250, 45, 55, kChanDiff, 250, 45, 55,
         MENUBAR_CHANNEL_DIFF},
        {"diff to CH1, axis already 150", MENUBAR_CHANNEL_DIFF, 150, 90, 110, kChanCh1, 150, 90, 110,
         MENUBAR_CHANNEL_CH1},
        // Halved, 0.0005 and 0.001 would both be written 0.001: the upper limit moves up a digit.
        {"diff to CH1, limits a digit apart", MENUBAR_CHANNEL_DIFF, 250, 0.001, 0.002, kChanCh1, 150, 0.0005, 0.002,
         MENUBAR_CHANNEL_CH1},
        {"unknown code", MENUBAR_CHANNEL_DIFF, 250, 90, 110, 7, 250, 90, 110, MENUBAR_CHANNEL_DIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checkOnly(c.fromItem);
        // Written straight into the settings, so the graph's own axis need not agree yet. That is
        // why the graph is compared further down just for cases that rescale.
        s.ymax = c.ymax;
        setLimitMin(p.ui, c.lo);
        setLimitMax(p.ui, c.hi);
        drawLiveTrace();
        EXPECT_EQ(setChan(p, c.code), 1);
        EXPECT_DOUBLE_EQ(s.ymax, c.ymaxAfter);
        EXPECT_DOUBLE_EQ(getLimitMin(p.ui), c.loAfter);
        EXPECT_DOUBLE_EQ(getLimitMax(p.ui), c.hiAfter);
        for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2})
            EXPECT_EQ(p.ui.isMenuChecked(i), i == c.checkedAfter) << i;
        // A rescale redraws the mask on the new axis and drops the live trace.
        const bool rescaled = c.ymaxAfter != c.ymax;
        EXPECT_EQ(p.state.plots.livePlot == 0, rescaled);
        if (rescaled) {
            EXPECT_DOUBLE_EQ(graph().yMax, c.ymaxAfter);
        }
        // Removes the trace that a case without a rescale leaves behind, before the next case
        // overwrites its handle.
        p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, p.state.plots.livePlot);
    }
    // The last case was refused with the differential item checked, so that channel still counts
    // as selected.
    EXPECT_EQ(getDiff(p.ui), 1);
    checkOnly(0);
    EXPECT_EQ(checkedChannel(p.ui), -1);
    EXPECT_EQ(getDiff(p.ui), 0);
}

TEST_F(AccessorsTest, SentinelsTakeOrKeepTheControlsValue)
{
    // The operator typed 3.9.
    p.ui.setDouble(PANEL, PANEL_DIEL, 3.9);
    // -1 copies the control's value into the settings; other values go to the control as well.
    setDiel(p.ui, p.state.settings, -1);
    EXPECT_DOUBLE_EQ(s.dielK, 3.9);
    EXPECT_DOUBLE_EQ(getDiel(p.ui), 3.9);
    setDiel(p.ui, p.state.settings, 4.25);
    EXPECT_DOUBLE_EQ(s.dielK, 4.25);
    EXPECT_DOUBLE_EQ(getDiel(p.ui), 4.25);
    // Outside the control's range the program uses what the panel shows, never 0.
    setDiel(p.ui, p.state.settings, 0.0);
    EXPECT_DOUBLE_EQ(s.dielK, 1.0);
    EXPECT_DOUBLE_EQ(getDiel(p.ui), 1.0);

    p.ui.setInt(PANEL, PANEL_FILTERWIDTH, 120);
    setFilterWidth(p.ui, p.state.settings, -1);
    EXPECT_EQ(s.filterWidth, 120);
    EXPECT_EQ(getFilterWidth(p.ui), 120);
    // 0 is not the sentinel but a width below the control's range, so both sides end at 1.
    setFilterWidth(p.ui, p.state.settings, 0);
    EXPECT_EQ(s.filterWidth, 1);
    EXPECT_EQ(getFilterWidth(p.ui), 1);

    setAutoAcq(p.ui, 0);
    EXPECT_EQ(getAutoAcq(p.ui), 0);
    // There is no settings argument here, so -1 simply leaves the control as it is.
    setAutoAcq(p.ui, -1);
    EXPECT_EQ(getAutoAcq(p.ui), 0);
    setAutoAcq(p.ui, 1);
    EXPECT_EQ(getAutoAcq(p.ui), 1);

    setFilter(p.ui, 0);
    EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_FILTERWIDTH));
    setFilter(p.ui, 1);
    EXPECT_FALSE(p.ui.isDimmed(PANEL, PANEL_FILTERWIDTH));
    p.ui.setInt(PANEL, PANEL_FILTER, 0);  // the operator unticks it
    // -1 keeps the unticked state, but the width control must still be dimmed to match it.
    setFilter(p.ui, -1);
    EXPECT_EQ(getFilter(p.ui), 0);
    EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_FILTERWIDTH));
}

TEST_F(AccessorsTest, BackgroundSchemes)
{
    struct Case {
        int mode;
        Rgb area, grid, third, cursor1, cursor2, frame;
        bool dark;
    };
    // Light comes before dark, so each case has colours to change, and the check of mode 5 below
    // can rely on the dark scheme being in place.
    const Case cases[] = {
        {1, makeColor(255, 255, 255), makeColor(128, 128, 128), makeColor(192, 192, 192), makeColor(0, 0, 255),
         makeColor(255, 0, 0), makeColor(192, 192, 192), false},
        {0, makeColor(32, 32, 32), makeColor(80, 80, 80), makeColor(255, 255, 255), makeColor(83, 200, 233),
         makeColor(233, 83, 83), makeColor(32, 32, 32), true},
    };
    for (const Case& c : cases) {
        drawLiveTrace();
        // Saved before the call, to prove that the very same plot survives and not a redrawn one.
        const int live = p.state.plots.livePlot;
        EXPECT_EQ(setBg(p, c.mode), 1);
        const GraphState g = graph();
        EXPECT_EQ(g.plotBackground, c.area);
        EXPECT_EQ(g.grid, c.grid);
        EXPECT_EQ(g.third, c.third);
        EXPECT_EQ(g.cursors[0].colour, c.cursor1);
        EXPECT_EQ(g.cursors[1].colour, c.cursor2);
        EXPECT_EQ(p.ui.frameColour(PANEL, PANEL_PANELCURSOR), c.frame);
        EXPECT_EQ(p.ui.isMenuChecked(MENUBAR_PLOT_DARK), c.dark);
        EXPECT_EQ(p.ui.isMenuChecked(MENUBAR_PLOT_LIGHT), !c.dark);
        EXPECT_EQ(getBg(p.ui), c.mode);
        // The mask is redrawn; the live trace stays.
        EXPECT_EQ(p.state.plots.livePlot, live);
        EXPECT_TRUE(p.ui.plot(PANEL, PANEL_WAVEFORM, live));
        EXPECT_NE(p.state.plots.upperLimitPlot, 0);
        p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, live);
    }
    // Another mode changes no colour but still redraws the mask.
    const int upper = p.state.plots.upperLimitPlot;
    setBg(p, 5);
    EXPECT_EQ(graph().plotBackground, makeColor(32, 32, 32));
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_PLOT_DARK));
    EXPECT_NE(p.state.plots.upperLimitPlot, upper);
}

}  // namespace
}  // namespace kelvaro
