// The acquisition pipeline: channel selection, the differential sum, the redraw and the cursor
// snap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "instrument/cal_table.h"
#include "instrument/port_codes.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

// A program without an instrument, for the parts that only work on the buffers.
struct BufferTest : testing::Test {
    // Order matters here: p is built from the three members above it, and z refers to a record
    // inside p.
    test::RecordingLink link;
    ManualClock clock;
    ScriptedDesktop desktop;
    Program p{link, clock, desktop};
    Record& z = p.state.wfm.wfmDataCombined[0];

    void SetUp() override
    {
        test::loadPanels(p);
        loadCalRow(p.instrument.cal, 0);   // the timebase: one tick is 1.220703125 ps
    }
};

// Cursor snap over a record whose x runs 100.0, 100.25, ...
struct SnapTest : BufferTest {
    void SetUp() override
    {
        BufferTest::SetUp();
        for (int i = 0; i < kRecordLength; ++i) p.state.wfm.wfmDataX[static_cast<size_t>(i)] = 100.0 + 0.25 * i;
        z.fill(100.0);
        setCouponStart(p.ui, p.state.settings, 100.0);
        setCouponEnd(p.ui, p.state.settings, 112.0);   // marks at 106 and 108.4
        refreshMask(p, 0);
        p.state.plots.livePlot = p.ui.plotXY(PANEL, PANEL_WAVEFORM, p.state.wfm.wfmDataX, z,
                                              makeColor(113, 233, 70), LineWidth::Thick);
        // Both cursors attach to the plot drawn just above and start far from samples 23 and 33,
        // so a snap shows as a move.
        p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, p.state.plots.livePlot, 333);
        p.ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, p.state.plots.livePlot, 667);
        setSnap(p.ui, 1);
    }
    std::pair<int, int> cursors() const
    {
        GraphState g;
        p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
        return {g.cursors[0].index, g.cursors[1].index};
    }
};

TEST_F(SnapTest, PutsTheCursorsJustBeforeThe50And70PercentMarks)
{
    updateWaveform(p);
    // Sample 24 lies exactly on the 106 mark and is passed over for 23, so the snap stays strictly
    // before it. For 108.4, sample 33 is the last one below, as 34 is at 108.5.
    EXPECT_EQ(cursors(), std::make_pair(23, 33));   // 105.75 and 108.25
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_CURSOR1), "105.750 in  |  100.000 Ohm");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_CURSOR2), "108.250 in  |  100.000 Ohm");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_DISTANCE), "2.500 in (roundtrip)");
}

TEST_F(SnapTest, StaysPutAboveThe300OhmGuardOrOutsideTheRecordOrWithSnapOff)
{
    struct Case {
        const char* what;
        double x0, dx;   // the record's x axis
        int snap;
        double at33;
    };
    // Each row breaks one condition, and both cursors must then stay. In the first, only sample
    // 33, where cursor 2 would land, exceeds 300. In the second the record ends at 50 + 0.01 *
    // 1023 = 60.23, short of both marks. In the third only the 106 mark falls before the first
    // sample at 107; 108.4 is inside, yet cursor 2 is held as well.
    const Case cases[] = {
        {"open at the 70 % mark", 100, 0.25, 1, 300.5},
        {"marks beyond the record", 50, 0.01, 1, 100},
        {"marks before the first sample", 107, 0.25, 1, 100},
        {"snap off", 100, 0.25, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kRecordLength; ++i) p.state.wfm.wfmDataX[static_cast<size_t>(i)] = c.x0 + c.dx * i;
        setSnap(p.ui, c.snap);
        z.fill(100.0);
        z[33] = c.at33;
        updateWaveform(p);
        EXPECT_EQ(cursors(), std::make_pair(333, 667));
        // Sample 333 reads 100 + 0.25 * 333 = 183.25 in every case although wfmDataX changes: the
        // readout follows the plot drawn in SetUp, which updateWaveform does not redraw.
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_CURSOR1), "183.250 in  |  100.000 Ohm");   // refreshed all the same
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_DISTANCE), "83.500 in (roundtrip)");
    }
}

// The whole pipeline on the simulated instrument, after start-up.
struct AcquireTest : testing::Test, test::ProgramBench {
    explicit AcquireTest(const char* model = "Q4") : ProgramBench(test::modelOptions(model))
    {
        start();
        // Clearing the tap after start-up leaves only the writes a test itself causes, so
        // portSelections() can be compared whole.
        tap.writes.clear();
    }
    // Unticks all three items before ticking one. A code of zero or below leaves none ticked; a
    // positive code other than kChanDiff or kChanCh1 ticks CH2.
    void selectOnly(int code)
    {
        for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) p.ui.setMenuChecked(i, false);
        if (code > 0) p.ui.setMenuChecked(code == kChanDiff ? MENUBAR_CHANNEL_DIFF
                                          : code == kChanCh1 ? MENUBAR_CHANNEL_CH1
                                                             : MENUBAR_CHANNEL_CH2,
                                          true);
    }

    Trace& w = p.state.wfm;
};

// Turns a stimulus pair and a sampler index into the port codes expected on the link. Neither may
// be negative, since the cast would turn -1 into a huge index.
std::pair<uint8_t, uint8_t> ports(int pair, int sampler)
{
    return {kStimulusPortCode[static_cast<size_t>(pair)], kSamplerPortCode[static_cast<size_t>(sampler)]};
}

TEST_F(AcquireTest, TheDifferentialSumIsShownUpTo500Ohm)
{
    acquire(p, 1);
    EXPECT_EQ(tap.portSelections(), (std::vector{ports(2, 4), ports(2, 5)}));
    // The open coupon end lies in the window: each sampler reads up to 500, their sum is cut.
    int cut = 0;
    for (size_t i = 0; i < kRecordLength; ++i) {
        EXPECT_LE(w.wfmDataCombined[0][i], 500.0);
        // Samplers reading 350 and 300 sum to 650, so 500 must be shown; sums between 500 and 600
        // meet only the upper bound above.
        if (w.wfmDataCombined[1][i] + w.wfmDataCombined[2][i] > 600.0) {
            EXPECT_EQ(w.wfmDataCombined[0][i], 500.0) << i;
            ++cut;
        }
    }
    // Without this count the loop would also pass on a record that never reaches the cut.
    EXPECT_GT(cut, 10);
}

TEST_F(AcquireTest, SingleEndedChannelsOnALargerModel)
{
    // The -1 row ticks no channel, and its sampler only steers the loop to the fallback branch; it
    // must not reach ports().
    const std::pair<int, int> cases[] = {{kChanCh1, 14}, {kChanCh2, 15}, {-1, -1}};
    for (auto [chan, sampler] : cases) {
        SCOPED_TRACE(chan);
        selectOnly(chan);
        tap.writes.clear();
        acquire(p, 1);
        if (sampler < 0) {
            // No channel ticked: the differential pair, rather than a sampler that does not exist.
            EXPECT_EQ(tap.portSelections(), (std::vector{ports(2, 4), ports(2, 5)}));
            EXPECT_EQ(p.ui.quitRequested(), std::nullopt);
        } else {
            EXPECT_EQ(tap.portSelections(), (std::vector{ports(7, sampler)}));
            EXPECT_LT(w.wfmDataCombined[0][100], 75.0);   // one line of the pair, not their sum
        }
    }
}

struct AcquireQ2Test : AcquireTest {
    AcquireQ2Test() : AcquireTest("Q2") {}
};

// Where the Q4 model reads CH1 and CH2 at samplers 14 and 15 with stimulus pair 7, Q2 is expected
// to use pair 2 with samplers 4 and 5, one selection per acquisition.
TEST_F(AcquireQ2Test, SingleEndedChannelsAreTheDifferentialPairsSamplers)
{
    for (auto [chan, sampler] : {std::pair{kChanCh1, 4}, std::pair{kChanCh2, 5}}) {
        selectOnly(chan);
        tap.writes.clear();
        acquire(p, 1);
        EXPECT_EQ(tap.portSelections(), (std::vector{ports(2, sampler)})) << chan;
    }
}

TEST_F(AcquireTest, RedrawsTheLiveTraceAndRefreshesWhatDependsOnIt)
{
    const int before = p.state.plots.livePlot;
    clock.setDateTime({2027, 3, 4, 5, 6, 7});
    // Read after setDateTime, so that setting the date is not counted as time waited.
    const int64_t t0 = clock.nowMicros();
    acquire(p, 1);
    EXPECT_GE(clock.nowMicros() - t0, 100000);   // the 0.1 s wait
    const PlotHandles& h = p.state.plots;
    ASSERT_NE(h.livePlot, 0);
    EXPECT_NE(h.livePlot, before);
    // The replaced plot must be gone from the graph, or each drawing acquisition would leave
    // another trace behind.
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, before));
    const Plot live = *p.ui.plot(PANEL, PANEL_WAVEFORM, h.livePlot);
    EXPECT_EQ(live.count, 1024);
    EXPECT_EQ(live.colour, makeColor(113, 233, 70));
    EXPECT_EQ(live.width, LineWidth::Thick);
    EXPECT_TRUE(std::equal(w.wfmDataX.begin(), w.wfmDataX.end(), live.x.begin()));
    EXPECT_TRUE(std::equal(w.wfmDataCombined[0].begin(), w.wfmDataCombined[0].end(), live.y.begin()));
    GraphState g;
    p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
    EXPECT_EQ(g.xScaling, AxisScaling::Autoscale);
    EXPECT_EQ(g.yMax, 250.0);
    EXPECT_EQ(g.cursors[0].mode, CursorMode::SnapToPoint);
    EXPECT_EQ(g.cursors[0].plot, h.livePlot);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_TIMESTAMP), "MAR 04 2027 | 05:06:07");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OVERLAY).find(" |  PASS  ("), 0u);
    EXPECT_EQ(getLED(p.ui), 0);

    // Compute only: no new plot and the axes left alone, the rest refreshed all the same.
    refreshMask(p, 0);
    clock.setDateTime({2027, 3, 4, 5, 6, 8});
    acquire(p, 0);
    EXPECT_EQ(p.state.plots.livePlot, h.livePlot);
    p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
    // The drawing pass had left Autoscale and refreshMask fixed the axis again, so Fixed here
    // shows that acquire(p, 0) did not rescale.
    EXPECT_EQ(g.xScaling, AxisScaling::Fixed);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_TIMESTAMP), "MAR 04 2027 | 05:06:08");
    EXPECT_TRUE(desktop.asked.empty());
}

TEST_F(AcquireTest, AnEmptyYRangeIsReportedAndLeavesTheAxes)
{
    // Equal limits make a range of zero height. refreshMask leaves the x axis Fixed before the
    // acquisition, so a rescale would show as Autoscale below.
    p.state.settings.ymin = 100.0;
    p.state.settings.ymax = 100.0;
    refreshMask(p, 0);
    acquire(p, 1);
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_EQ(desktop.asked[0].title, "Error #3031");
    EXPECT_EQ(desktop.asked[0].text, "Invalid waveform received from device.");
    GraphState g;
    p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
    EXPECT_EQ(g.xScaling, AxisScaling::Fixed);
    EXPECT_NE(p.state.plots.livePlot, 0);   // the trace is drawn all the same
    // Unlike a failed read, this report lets the program go on.
    EXPECT_EQ(p.ui.quitRequested(), std::nullopt);
}

TEST(CheckWaveform, ReadFailuresShowTheirPopupAndEndTheProgram)
{
    struct Case {
        int result;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {-1, "Error #3011", "Test system failed to initialized."},
        {-2, "Error #3012", "Kelvaro received incomplete waveform data from test system."},
    };
    for (const Case& c : cases) {
        // Each case needs its own program, because a quit request left by the one before would
        // fail the nullopt check.
        test::RecordingLink link;
        ManualClock clock;
        ScriptedDesktop desktop;
        Program p(link, clock, desktop);
        EXPECT_EQ(checkWaveform(p, 1), 1);
        EXPECT_TRUE(desktop.asked.empty());
        EXPECT_EQ(p.ui.quitRequested(), std::nullopt);
        // The return value is 1 even for a failed read; the popup and the quit request carry the
        // failure.
        EXPECT_EQ(checkWaveform(p, c.result), 1);
        ASSERT_EQ(desktop.asked.size(), 1u);
        EXPECT_EQ(desktop.asked[0].title, c.title);
        EXPECT_EQ(desktop.asked[0].text, c.text);
        EXPECT_EQ(p.ui.quitRequested(), kExitFatal);
    }
}

}  // namespace
}  // namespace kelvaro
