/*
 * Drives a UiModel with no display attached, checking the state it loads with and how it answers
 * writes, operator actions and concurrent use. A fixture loads the two panels and the menu bar
 * afresh for each test, so the tests share no state. Within a test the steps do build on each
 * other: values, cursors and plot handles left by one step are what the next one starts from. Many
 * expected figures come from the loaded resources, such as ranges, control counts and id numbers,
 * so a change there has to be followed here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_model.h"

namespace kelvaro {
namespace {

struct LoadedModel : testing::Test {
    UiModel ui;
    // ASSERT rather than EXPECT: a failed load ends SetUp, and gtest then skips the test body
    // instead of running it on a half-loaded model. The menu bar goes onto PANEL, so that panel is
    // loaded first.
    void SetUp() override
    {
        ASSERT_EQ(ui.loadPanel(PANEL), PANEL);
        ASSERT_EQ(ui.loadPanel(SESSION), SESSION);
        ASSERT_EQ(ui.loadMenuBar(PANEL), MENUBAR);
    }
};

TEST_F(LoadedModel, LoadingGivesTheResourceState)
{
    EXPECT_EQ(ui.getInt(PANEL, PANEL_ACQUIREMODE), 1);
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_DIEL), 2.23);
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_XSTART), 90.0);
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_COUPONEND), 112.0);
    EXPECT_EQ(ui.getInt(PANEL, PANEL_FILTERWIDTH), 200);
    EXPECT_EQ(ui.getText(PANEL, PANEL_MESSAGE), "> Initializing...");
    EXPECT_EQ(ui.getText(PANEL, PANEL_CURSOR1), " 0.000 in  |  0.000 Ohm");
    EXPECT_EQ(ui.label(PANEL, PANEL_PASSFAIL), " FAIL ");
    EXPECT_EQ(ui.listIndex(PANEL, PANEL_COUPONS), -1);
    EXPECT_FALSE(ui.isVisible(PANEL, PANEL_COUPONS));
    EXPECT_TRUE(ui.isDimmed(PANEL, PANEL_LOGDATA));
    EXPECT_EQ(ui.controlArray(BOTTOM).size(), 28u);   // with the operator's badge and the status line
    EXPECT_EQ(ui.controlArray(RIGHT).size(), 43u);
    EXPECT_EQ(ui.panelSize(PANEL).width, 1280);
    EXPECT_EQ(ui.panelSize(SESSION).height, 475);
    EXPECT_FALSE(ui.isPanelVisible(SESSION));

    // Walks the item constants as consecutive integers, so an item numbered outside these two ends
    // is not checked here.
    for (int item = MENUBAR_FILE; item <= MENUBAR_CAL_RECALIBRATE; ++item) {
        const bool checked = item == MENUBAR_PLOT_DARK || item == MENUBAR_CHANNEL_DIFF || item == MENUBAR_CAL_INTCAL;
        EXPECT_EQ(ui.isMenuChecked(item), checked) << item;
        EXPECT_EQ(ui.isMenuDimmed(item), item == MENUBAR_FILE_CLEAR) << item;
    }

    GraphState g;
    ASSERT_TRUE(ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_EQ(g.xName, "ROUNDTRIP (in)");
    EXPECT_EQ(g.yName, "IMPEDANCE (Ohm)");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((std::array<double, 4>{g.xMin, g.xMax, g.yMin, g.yMax}), (std::array<double, 4>{90, 120, 0, 250}));
}

TEST_F(LoadedModel, NumericsKeepTheirRangeAndType)
{
    struct Case {
        int control;
        double set;
        double expect;
    };
    // The cases run in order on one model, and the last value each control gets stays. PANEL_DIEL
    // is therefore 1.0 from the NAN case on, which the checks further down rely on.
    const std::vector<Case> cases{
        {PANEL_XSTART, 200.0, 180.0},      // above the maximum
        {PANEL_XSTART, -5.0, 0.0},         // below the minimum
        {PANEL_XSTART, 12.3456, 12.3456},  // kept at full precision, shown with 3 decimals
        {PANEL_AVERAGING, 7.9, 7.0},       // integer numeric truncates
        {PANEL_AVERAGING, 64.0, 32.0},
        {PANEL_DIEL, NAN, 1.0},            // not a number: 0, then the range
        {PANEL_IMPED, 1e6, 1e6},           // unlimited
    };
    for (const Case& c : cases) {
        ui.setDouble(PANEL, c.control, c.set);
        EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, c.control), c.expect) << c.control << " " << c.set;
    }
    // Moving the minimum lets a position before the zero reference show negative.
    ui.setNumericMinimum(PANEL, PANEL_XSTART, -120.5);
    // With the loaded minimum of 0 this would have been raised to 0.0, as -5.0 was above; with
    // -120.5 it is in range and kept.
    ui.setDouble(PANEL, PANEL_XSTART, -10.5);
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_XSTART), -10.5);
    EXPECT_DOUBLE_EQ(ui.numericMinimum(PANEL, PANEL_XSTART), -120.5);
    // Raising it again pulls the value up with it.
    ui.setNumericMinimum(PANEL, PANEL_XSTART, 0.0);
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_XSTART), 0.0);

    ui.setInt(PANEL, PANEL_LED, 5);
    EXPECT_EQ(ui.getInt(PANEL, PANEL_LED), 1);
    EXPECT_EQ(ui.getInt(PANEL, PANEL_DIEL), 1);    // a double numeric read as int truncates
    // Wrong-kind and unknown accesses change nothing and read neutral values.
    ui.setText(PANEL, PANEL_DIEL, "3.5");
    // Still the 1.0 left by the NAN case: text written to a numeric is not parsed into its value.
    EXPECT_DOUBLE_EQ(ui.getDouble(PANEL, PANEL_DIEL), 1.0);
    EXPECT_EQ(ui.getText(PANEL, 999), "");
    EXPECT_EQ(ui.getInt(3, PANEL_LED), 0);
}

TEST_F(LoadedModel, TextsAppendAndCopyWithoutOverrun)
{
    ui.appendText(PANEL, PANEL_MESSAGE, "DONE!\n");
    EXPECT_EQ(ui.getText(PANEL, PANEL_MESSAGE), "> Initializing...DONE!\n");
    ui.setText(PANEL, PANEL_TIMESTAMP, "DEC 14 2026 | 09:05:07");

    std::array<char, 8> small{};
    // Filled with a non-zero byte so that the terminator found below must have been written by
    // copyText.
    small.fill('x');
    // The return is the full length of the text, 22, not what fitted. Of the 8 bytes, 7 hold
    // characters and the last holds the terminator, so a result of at least the buffer's size
    // means the text was cut.
    EXPECT_EQ(ui.copyText(PANEL, PANEL_TIMESTAMP, small), 22u);
    EXPECT_STREQ(small.data(), "DEC 14 ");
    // An empty buffer has no room even for the terminator, yet the length still comes back, so a
    // caller can ask for the size first.
    EXPECT_EQ(ui.copyText(PANEL, PANEL_TIMESTAMP, std::span<char>{}), 22u);

    // The log keeps its newest lines once it grows very large.
    const std::string line(99, 'm');
    // 4000 lines of 100 bytes make 400,000 bytes, well past the 262,144 allowed, so trimming must
    // happen during the loop.
    for (int i = 0; i < 4000; ++i) ui.appendText(PANEL, PANEL_MESSAGE, line + "\n");
    ui.appendText(PANEL, PANEL_MESSAGE, "> last\n");
    const std::string log = ui.getText(PANEL, PANEL_MESSAGE);
    EXPECT_LE(log.size(), 256u * 1024u);
    EXPECT_TRUE(log.ends_with("> last\n"));
    EXPECT_EQ(log.front(), 'm');    // trimmed at a line boundary
}

TEST_F(LoadedModel, ListBoxInsertsChecksAndClears)
{
    // An index of -1 appends, and the first item put into an empty list becomes the selected one.
    ui.insertListItem(PANEL, PANEL_COUPONS, -1, "B");
    EXPECT_EQ(ui.listIndex(PANEL, PANEL_COUPONS), 0);
    // Inserting before the selected item shifts it: "B" moves from 0 to 1 and the selection goes
    // with it. The 9 below lies past the end of a two-item list and simply appends.
    ui.insertListItem(PANEL, PANEL_COUPONS, 0, "A");
    ui.insertListItem(PANEL, PANEL_COUPONS, 9, "C");
    ASSERT_EQ(ui.listCount(PANEL, PANEL_COUPONS), 3);
    EXPECT_EQ(ui.listLabel(PANEL, PANEL_COUPONS, 0), "A");
    EXPECT_EQ(ui.listLabel(PANEL, PANEL_COUPONS, 2), "C");
    EXPECT_EQ(ui.listIndex(PANEL, PANEL_COUPONS), 1);    // still on "B"
    ui.setListIndex(PANEL, PANEL_COUPONS, 2);
    ui.setListIndex(PANEL, PANEL_COUPONS, 7);              // out of range: ignored
    EXPECT_EQ(ui.getInt(PANEL, PANEL_COUPONS), 2);
    ui.setListChecked(PANEL, PANEL_COUPONS, 1, true);
    EXPECT_TRUE(ui.isListChecked(PANEL, PANEL_COUPONS, 1));
    EXPECT_FALSE(ui.isListChecked(PANEL, PANEL_COUPONS, 0));
    ui.clearList(PANEL, PANEL_COUPONS);
    EXPECT_EQ(ui.listCount(PANEL, PANEL_COUPONS), 0);
    EXPECT_EQ(ui.listIndex(PANEL, PANEL_COUPONS), -1);
}

// A straight trace over x 90..120 with y = 100 + i / 100.
struct Trace {
    std::array<double, 1024> x{}, y{};
    // The offset lifts y only. Two traces with different offsets share the same x samples, so a
    // cursor that moves from one to the other keeps its index and shows the change in y.
    explicit Trace(double offset = 0.0)
    {
        for (int i = 0; i < 1024; ++i) {
            // 30.0 * i is computed first and in double, so there is no integer division. Sample 0
            // falls on 90 and sample 1023 exactly on 120, the ends of the loaded x axis.
            x[i] = 90.0 + 30.0 * i / 1023.0;
            y[i] = 100.0 + offset + i / 100.0;
        }
    }
};

TEST_F(LoadedModel, CursorsSitOnPlotsAndFollowANewTrace)
{
    const Trace first, second(5.0);
    const int live = ui.plotXY(PANEL, PANEL_WAVEFORM, first.x, first.y, makeColor(113, 233, 70), LineWidth::Thick);
    ASSERT_GT(live, 0);
    EXPECT_EQ(ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, live, 333), 0);
    EXPECT_EQ(ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 2, live, 667), 0);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 1).x, first.x[333]);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 2).y, first.y[667]);
    // Sample indices run from 0 to 1023, so 1024 is the first one refused. Refusals are negative,
    // for an unknown plot or cursor as well.
    EXPECT_LT(ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, live, 1024), 0);
    EXPECT_LT(ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 1, live + 99, 0), 0);
    EXPECT_LT(ui.setCursorIndex(PANEL, PANEL_WAVEFORM, 3, live, 0), 0);

    // The acquisition's replot: free-form, delete, plot anew, snap again.
    for (int c : {1, 2}) ui.setCursorMode(PANEL, PANEL_WAVEFORM, c, CursorMode::FreeForm);
    // The cursors are free-form by now, so removing the plot they sat on leaves their positions
    // alone. The second delete finds nothing and says so.
    EXPECT_TRUE(ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, live));
    EXPECT_FALSE(ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, live));
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 1).x, first.x[333]);    // stays put

    // A mask line near the cursor takes no part in snapping.
    const double mx[2] = {first.x[333], first.x[333]}, my[2] = {0.0, 250.0};
    const int mask = ui.plotXY(PANEL, PANEL_WAVEFORM, mx, my, makeColor(255, 255, 0), LineWidth::Thin);
    // The mask passes exactly through cursor 1's x, so it must be excluded before snapping is
    // turned on, or its points at y 0 and 250 would compete with the trace's sample.
    ui.setPlotSnapExcluded(PANEL, PANEL_WAVEFORM, mask, true);
    const int next = ui.plotXY(PANEL, PANEL_WAVEFORM, second.x, second.y, makeColor(113, 233, 70), LineWidth::Thick);
    ASSERT_GT(next, live);
    // Changing the mode is enough to snap, with no move needed. Cursor 1 goes from y 103.33 to
    // 108.33 at the same sample, 333.
    for (int c : {1, 2}) ui.setCursorMode(PANEL, PANEL_WAVEFORM, c, CursorMode::SnapToPoint);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 1).x, second.x[333]);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 1).y, second.y[333]);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 2).y, second.y[667]);

    // Dragging: snap mode lands on a sample, free-form goes where it is put.
    ui.moveCursor(PANEL, PANEL_WAVEFORM, 1, 100.004, 0.0);
    // Samples are 30 / 1023, about 0.0293, apart. Sample 341 lies at 100.0, only 0.004 from the
    // target, and the next at about 100.029. The y of 0.0 asked for does not draw the cursor to
    // the mask's end nearby.
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 1).x, second.x[341]);
    ui.setCursorMode(PANEL, PANEL_WAVEFORM, 2, CursorMode::FreeForm);
    ui.moveCursor(PANEL, PANEL_WAVEFORM, 2, 101.0, 42.0);
    EXPECT_DOUBLE_EQ(ui.getCursor(PANEL, PANEL_WAVEFORM, 2).y, 42.0);
}

TEST_F(LoadedModel, PlotStorageIsBoundedAndReused)
{
    const Trace t;
    std::vector<int> handles;
    for (int i = 0; i < kMaxPlots; ++i)
        handles.push_back(ui.plotXY(PANEL, PANEL_WAVEFORM, t.x, t.y, kWhite, LineWidth::Thin));
    EXPECT_EQ(ui.plotCount(PANEL, PANEL_WAVEFORM), kMaxPlots);
    // 0 means no plot was added, so a handle of 0 can stand for "none", as the concurrent test
    // below uses it.
    EXPECT_EQ(ui.plotXY(PANEL, PANEL_WAVEFORM, t.x, t.y, kWhite, LineWidth::Thin), 0);    // full
    ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, handles[3]);
    // x has 4 values and y 1024: the shorter span sets the count. Deleting one plot has made room
    // for this one.
    const int again = ui.plotXY(PANEL, PANEL_WAVEFORM, std::span(t.x).first(4), t.y, kWhite, LineWidth::Thin);
    EXPECT_GT(again, handles.back());    // a new handle, never a reused one
    EXPECT_EQ(ui.plot(PANEL, PANEL_WAVEFORM, again)->count, 4);
    // The old handle must not reach the plot that took the freed place, so a caller holding a
    // stale handle gets nothing rather than someone else's trace.
    EXPECT_FALSE(ui.plot(PANEL, PANEL_WAVEFORM, handles[3]).has_value());
}

TEST_F(LoadedModel, OperatorActionsReachTheirCallbacks)
{
    std::vector<std::string> calls;
    ui.setControlHandler(CallbackId::onChangeDiel, [&](int panel, int control, UiEvent event) {
        calls.push_back("diel " + std::to_string(panel) + " " + std::to_string(control) + " " +
                        std::to_string(static_cast<int>(event)));
        return 0;
    });
    ui.setControlHandler(CallbackId::onLogData, [&](int, int, UiEvent) {
        calls.push_back("log");
        return 0;
    });
    ui.setMenuHandler(CallbackId::onExit, [&](int bar, int item, int panel) {
        calls.push_back("exit " + std::to_string(bar) + " " + std::to_string(item) + " " + std::to_string(panel));
    });
    // Bound only to show that it is not reached: "clear" must be missing from the list at the end.
    ui.setMenuHandler(CallbackId::onClear, [&](int, int, int) { calls.push_back("clear"); });
    ui.setPanelHandler(CallbackId::onPanel, [&](int panel, UiEvent event) {
        calls.push_back("panel " + std::to_string(panel) + " " + std::to_string(static_cast<int>(event)));
        return 0;
    });

    // Setting a value from code calls no handler. The single "diel" entry comes from the commit
    // that follows.
    ui.setDouble(PANEL, PANEL_DIEL, 3.5);
    ui.commit(PANEL, PANEL_DIEL);
    ui.commit(PANEL, PANEL_LOGDATA);            // dimmed at load: no action
    ui.commit(PANEL, PANEL_SNAP);               // no callback bound
    ui.menuSelected(MENUBAR_FILE_CLEAR);        // dimmed at load
    ui.menuSelected(MENUBAR_FILE_EXIT);
    ui.panelEvent(PANEL, UiEvent::SizeChange);
    ui.setDimmed(PANEL, PANEL_LOGDATA, false);
    ui.commit(PANEL, PANEL_LOGDATA);
    // While the main panel is dimmed (the session panel is up) it takes no action.
    ui.setPanelDimmed(PANEL, true);
    // Dimming the panel blocks both its controls and its menu bar, although both of these actions
    // went through earlier.
    ui.commit(PANEL, PANEL_DIEL);
    ui.menuSelected(MENUBAR_FILE_EXIT);

    // The list is compared whole, so order and absence count too. The numbers are panel, control,
    // event for "diel", and bar, item, panel for "exit", whose last 1 is the panel the bar was
    // loaded on. Renumbering ids or UiEvent values changes these strings.
    EXPECT_EQ(calls, (std::vector<std::string>{"diel 1 16 1", "exit 1 16 1", "panel 1 3", "log"}));
}

TEST_F(LoadedModel, ObserverHearsChangesOnly)
{
    int heard = 0;
    ui.setObserver([&] { ++heard; });
    ui.setDouble(PANEL, PANEL_DIEL, 2.23);    // unchanged
    ui.setVisible(PANEL, PANEL_SNAP, true);    // unchanged
    EXPECT_EQ(heard, 0);
    // Taken before the writes as a mark: a control or graph changed since then carries a higher
    // revision, which tells a reader what to fetch again.
    const uint64_t before = ui.revision();
    ui.setText(PANEL, PANEL_TIMESTAMP, "x");
    ui.setMenuChecked(MENUBAR_PLOT_LIGHT, true);
    ui.setYAxis(PANEL, PANEL_WAVEFORM, 0.0, 150.0);
    EXPECT_EQ(heard, 3);
    EXPECT_GT(ui.snapshotControl(PANEL, PANEL_TIMESTAMP)->revision, before);
    EXPECT_GT(ui.graphRevision(PANEL, PANEL_WAVEFORM), before);
    // The observer refers to the local counter, while the model belongs to the fixture and
    // outlives this body, so it is detached before the counter goes.
    ui.setObserver(nullptr);
}

// Two threads write and read at once, as the tick and the GUI thread do.
TEST_F(LoadedModel, ConcurrentWritersAndReadersStayConsistent)
{
    const Trace t;
    std::thread tick([&] {
        int handle = 0;
        for (int i = 0; i < 300; ++i) {
            ui.setInt(PANEL, PANEL_LED, 1);
            // Deleting before plotting keeps at most one plot alive, so 300 rounds never fill the
            // storage. The last plot is not deleted, hence the count of 1 at the end.
            if (handle) ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, handle);
            handle = ui.plotXY(PANEL, PANEL_WAVEFORM, t.x, t.y, kWhite, LineWidth::Thick);
            ui.setText(PANEL, PANEL_CURSOR1, std::to_string(i));
            ui.setInt(PANEL, PANEL_LED, 0);
        }
    });
    GraphState g;
    for (int i = 0; i < 300; ++i) {
        ui.copyGraph(PANEL, PANEL_WAVEFORM, g);
        for (const Plot& p : g.plots)
            if (p.handle) {
                // Empty slots have handle 0 and are skipped. A used one must show all 1024 points,
                // since a smaller count would mean the copy caught a plot half written.
                EXPECT_EQ(p.count, 1024);
            }
        ui.getText(PANEL, PANEL_CURSOR1);
    }
    // Joined before the final checks so that they see the last round, i = 299, and because
    // destroying a thread still joinable ends the program.
    tick.join();
    EXPECT_EQ(ui.plotCount(PANEL, PANEL_WAVEFORM), 1);
    EXPECT_EQ(ui.getText(PANEL, PANEL_CURSOR1), "299");
}

}  // namespace
}  // namespace kelvaro
