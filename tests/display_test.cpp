// Time stamps, the overlay caption, the x window and the resize layout of the main panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/display.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/panel_resource.h"

namespace kelvaro {
namespace {

struct DisplayTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    Program p{link, clock};

    void SetUp() override { test::loadPanels(p); }
};

// ---------------------------------------------------------------------------------------
// Time stamps

struct StampCase {
    LocalDateTime at;
    const char* file;
    const char* display;
    const char* log;
};

using TimestampTest = DisplayTest;

TEST_F(TimestampTest, FormatsTheThreeTextsFromOneReading)
{
    const StampCase cases[] = {
        {{2026, 12, 14, 9, 5, 7}, "20261214_090507", "DEC 14 2026 | 09:05:07", "2026/DEC/14 09:05:07"},
        {{2027, 1, 3, 0, 0, 0}, "20270103_000000", "JAN 03 2027 | 00:00:00", "2027/JAN/03 00:00:00"},
        {{2030, 7, 31, 23, 59, 59}, "20300731_235959", "JUL 31 2030 | 23:59:59", "2030/JUL/31 23:59:59"},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.file);
        clock.setDateTime(c.at);
        EXPECT_EQ(setTimestamp(p, clock.localDateTime()), 1);
        EXPECT_STREQ(p.state.stamps.timestamp, c.file);
        EXPECT_STREQ(p.state.stamps.timestampDisplay, c.display);
        EXPECT_STREQ(p.state.stamps.timestampLog, c.log);
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_TIMESTAMP), c.display);
    }
}

// ---------------------------------------------------------------------------------------
// Overlay caption

struct OverlayTest : DisplayTest {
    void SetUp() override
    {
        DisplayTest::SetUp();
        publish(true, 50.123, kChanDiff, 45.0, 55.0);
    }
    // The caption is the reading's: published as a judgement publishes it, at the clock's
    // default time, 14 Dec 2026 09:05:07.
    void publish(bool pass, double imped, int chan, double lower, double upper)
    {
        Reading& r = p.displayed.reading;
        r.verdict.pass = pass ? 1 : 0;
        r.verdict.average = imped;
        r.settings.channel = chan;
        r.settings.differential = chan == kChanDiff;
        r.settings.lower = lower;
        r.settings.upper = upper;
        r.time = clock.localDateTime();
    }
    std::string caption()
    {
        EXPECT_EQ(setOverlay(p), 1);
        return p.ui.getText(PANEL, PANEL_OVERLAY);
    }
};

constexpr const char* kReading = " |  PASS  (50.123 Ohm DIFF) | Spec: 45.000 - 55.000 Ohm | DEC 14 2026 | 09:05:07";

TEST_F(OverlayTest, NamesTheReadingAfterTheRunningSession)
{
    struct Case {
        const char* what;
        bool couponList, serial;
        int couponItems;       // items put in the coupon list; the second is selected when present
        const char* name;
    };
    const Case cases[] = {
        {"defined session", true, false, 2, "Coupon B"},
        {"quick session", false, true, 0, "SN-0042"},
        {"no session", false, false, 0, ""},
        {"coupon list wins over the serial field", true, true, 1, "Coupon A"},
        {"empty coupon list", true, false, 0, ""},
        {"hidden list and field are ignored", false, false, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.ui.clearList(PANEL, PANEL_COUPONS);
        for (int i = 0; i < c.couponItems; ++i)
            p.ui.insertListItem(PANEL, PANEL_COUPONS, -1, i == 0 ? "Coupon A" : "Coupon B");
        if (c.couponItems > 0) p.ui.setListIndex(PANEL, PANEL_COUPONS, c.couponItems - 1);
        p.ui.setText(PANEL, PANEL_SERIAL, "SN-0042");
        p.ui.setVisible(PANEL, PANEL_COUPONS, c.couponList);
        p.ui.setVisible(PANEL, PANEL_SERIAL, c.serial);
        EXPECT_EQ(caption(), std::string(c.name) + kReading);
    }
}

TEST_F(OverlayTest, ShowsSingleEndedModeAndCurrentValues)
{
    publish(false, 31.0, kChanCh1, 22.5, 27.5);
    EXPECT_EQ(caption(), " |  FAIL  (31.000 Ohm S/E) | Spec: 22.500 - 27.500 Ohm | DEC 14 2026 | 09:05:07");
}

TEST_F(OverlayTest, CutsTheNameToItsLimit)
{
    p.ui.setVisible(PANEL, PANEL_SERIAL, true);
    p.ui.setText(PANEL, PANEL_SERIAL, std::string(200, 'N'));
    EXPECT_EQ(caption(), std::string(63, 'N') + kReading);
}

// The caption is of the reading the graph shows, not of what the verdict box holds.
TEST_F(OverlayTest, CaptionsTheReadingNotTheHeldBox)
{
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, "DIFF90 FAIL logged");
    p.ui.setDouble(PANEL, PANEL_IMPED, 80.0);
    EXPECT_EQ(caption(), kReading);
}

// ---------------------------------------------------------------------------------------
// X window

struct WindowCase {
    const char* what;
    double xZero;
    double xs, xe, cs, ce;                  // entered, in the panel's frame
    double wantXs, wantXe, wantCs, wantCe;  // after setWindow, in the panel's frame
};

using WindowTest = DisplayTest;

TEST_F(WindowTest, OrdersWidensAndKeepsTheCouponInside)
{
    const WindowCase cases[] = {
        {"reversed window", 0, 150, 110, 120, 130, 110, 150, 120, 130},
        {"narrow window widened, short coupon lengthened", 0, 110, 115, 112, 114, 110, 120, 112, 116},
        {"minimum window and coupon at the top of the range", 0, 178, 185, 179, 180, 170, 180, 176, 180},
        {"exactly the minimum width", 0, 110, 120, 112, 118, 110, 120, 112, 118},
        {"start after coupon start", 0, 105, 150, 100, 112, 105, 150, 106, 118},
        {"start after coupon start, short window", 0, 105, 115, 100, 112, 105, 115, 106, 114},
        {"end before coupon end", 0, 80, 110, 100, 112, 80, 110, 97, 109},
        {"window shorter than coupon", 0, 102, 112, 100, 112, 102, 112, 103, 111},
        {"end before coupon end, start kept inside", 0, 98, 110, 100, 125, 98, 110, 99, 109},
        {"coupon start on window start", 0, 100, 130, 100, 112, 100, 130, 100, 112},
        {"coupon end on window end", 0, 90, 112, 100, 112, 90, 112, 100, 112},
        {"shown relative to the zero", 12.5, 115, 105, 100, 112, 105, 115, 106, 114},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsState& s = p.state.settings;
        s.xZero = c.xZero;
        setXStart(p.ui, p.state.settings, c.xs + c.xZero);
        setXEnd(p.ui, p.state.settings, c.xe + c.xZero);
        setCouponStart(p.ui, p.state.settings, c.cs + c.xZero);
        setCouponEnd(p.ui, p.state.settings, c.ce + c.xZero);

        EXPECT_EQ(setWindow(p), 1);
        EXPECT_DOUBLE_EQ(getXStart(p.ui), c.wantXs);
        EXPECT_DOUBLE_EQ(getXEnd(p.ui), c.wantXe);
        EXPECT_DOUBLE_EQ(getCouponStart(p.ui), c.wantCs);
        EXPECT_DOUBLE_EQ(getCouponEnd(p.ui), c.wantCe);
        EXPECT_DOUBLE_EQ(s.xStart, c.wantXs + c.xZero);
        EXPECT_DOUBLE_EQ(s.xEnd, c.wantXe + c.xZero);
        EXPECT_DOUBLE_EQ(s.couponStart, c.wantCs + c.xZero);
        EXPECT_DOUBLE_EQ(s.couponEnd, c.wantCe + c.xZero);
    }
}

TEST_F(WindowTest, RedrawsTheMaskWithoutTheLiveTraceAndJudgesAgain)
{
    setXStart(p.ui, p.state.settings, 105.0);
    setXEnd(p.ui, p.state.settings, 150.0);
    setCouponStart(p.ui, p.state.settings, 100.0);
    setCouponEnd(p.ui, p.state.settings, 112.0);
    const std::array<double, 2> x{105, 150}, y{50, 50};
    p.state.plots.livePlot = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(113, 233, 70), LineWidth::Thick);
    p.state.mask.passMask = 1;
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, " PASS ");

    setWindow(p);

    EXPECT_EQ(p.state.plots.livePlot, 0);
    EXPECT_DOUBLE_EQ(p.state.mask.zProbeOpen, 106.0);
    EXPECT_DOUBLE_EQ(p.state.mask.zTraceOpen, 118.0);
    GraphState g;
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_DOUBLE_EQ(g.xMin, 105.0);
    EXPECT_DOUBLE_EQ(g.xMax, 150.0);
    // The record holds no sample in the new measurement window: nothing passes.
    EXPECT_EQ(p.state.mask.passMask, 0);
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " FAIL ");
}

// ---------------------------------------------------------------------------------------
// Resize layout

struct WindowSizeTest : DisplayTest {
    void SetUp() override
    {
        DisplayTest::SetUp();
        p.state.ui.windowWidth = 1280;   // as start-up leaves them
        p.state.ui.windowHeight = 720;
    }
    Rect rect(int control) const { return p.ui.rect(PANEL, control); }
    void resizeTo(int w, int h)
    {
        p.ui.setPanelSize(PANEL, w, h);
        EXPECT_EQ(updateWindowSize(p), 1);
    }
};

TEST_F(WindowSizeTest, WorkedExampleGrowsTheGraphAndMovesRowAndColumn)
{
    struct Case {
        int control;
        Rect want;
    };
    const Case cases[] = {
        // Under the name line, whose text is half the verdict's: 77 / 2 / 0.8 rounded up is 49 px,
        // and the reason line of 28 px under it.
        {PANEL_WAVEFORM, {8, 2 + 49 + 28 + 2, 964 + 320, 34 + 506 + 180 - 81}},
        {PANEL_VERDICTNAME, {240, 2, 8 + 964 + 320 - 240, 49}},
        {PANEL_HANDSFREE, {12, 2 + 49, 296, 28}},
        {PANEL_VERDICTREASON, {12 + 296 + 4, 2 + 49, 8 + 964 + 320 - 312, 28}},
        // The verdict's text is a twelfth of the window (panel and menu bar): (900 + 24) / 12
        // rounded up is 77 px, in a box 77 / 0.8 = 97 px high; what lies under it moves down
        // by 97 - 44, and the coupon list reaches down to 2 px above the column's foot, the
        // operator's badge.
        {PANEL_PASSFAIL, {984 + 320, 28, 288, 97}},                 // right column
        {PANEL_LOGDATA, {984 + 320, 326 + 53, 288, 30}},
        {PANEL_COUPONS, {984 + 320, 458 + 53, 288, 588 + 180 - 2 - (458 + 53)}},
        {PANEL_OPERATOR, {1112 + 320, 588 + 180, 160, 22}},         // the column's foot
        {PANEL_ACQUIRE, {984 + 320, 646 + 180, 288, 48}},           // in both arrays
        {PANEL_PANELBOTTOM, {0, 548 + 180, 976 + 320, 172}},
        {PANEL_PLOTTEXT, {12, 556 + 180, 140, 18}},                 // columns 0..4
        {PANEL_XEND, {12, 648 + 180, 140, 24}},
        {PANEL_COUPONTEXT, {168 + 64, 556 + 180, 140, 18}},
        {PANEL_SPLITTER, {160 + 64, 556 + 180, 2, 136}},
        {PANEL_LIMITMAX, {324 + 128, 648 + 180, 140, 24}},
        {PANEL_SPLITTER_2, {316 + 128, 556 + 180, 2, 136}},
        {PANEL_DIEL, {620 + 192, 644 + 180, 64, 24}},
        {PANEL_SPLITTER_3, {472 + 192, 556 + 180, 2, 136}},
        {PANEL_MESSAGETEXT, {700 + 256, 556 + 180, 200, 18}},
        {PANEL_SPLITTER_4, {692 + 256, 556 + 180, 2, 136}},
        {PANEL_MESSAGE, {700 + 320, 578 + 180, 268, 112}},          // message log
        {PANEL_SNAP, {12, 8, 220, 22}},                             // in no group
    };
    resizeTo(1600, 900);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(rect(c.control), c.want);
    }
    EXPECT_EQ(p.state.ui.windowWidth, 1600);
    EXPECT_EQ(p.state.ui.windowHeight, 900);

    // Only the change since the last layout applies: going back restores the start.
    resizeTo(1280, 720);
    EXPECT_EQ(rect(PANEL_WAVEFORM), (Rect{8, 2 + 39 + 28 + 2, 964, 34 + 506 - 71}));
    EXPECT_EQ(rect(PANEL_MESSAGE), (Rect{700, 578, 268, 112}));
    // At the designed 720 px: a 62 px text in a 78 px box.
    EXPECT_EQ(rect(PANEL_PASSFAIL), (Rect{984, 28, 288, 78}));
    EXPECT_EQ(rect(PANEL_COUPONS), (Rect{984, 458 + 34, 288, 588 - 2 - (458 + 34)}));
}

// The verdict's text (its box's height times the indicator's share) is at least a twelfth of
// the window's height, and the coupon list fills the column down to its foot, at one row at
// least: every height gives the same layout, however it was reached.
TEST_F(WindowSizeTest, VerdictGrowsWithTheWindowAndTheCouponListFillsTheColumn)
{
    struct Case {
        int height, verdict, list;
    };
    const Case cases[] = {
        {1026, 110, 588 + 306 - 2 - (458 + 66)},   // 1920 x 1080, title bar and menu bar
        {720, 78, 588 - 2 - (458 + 34)},
        {646, 70, 588 - 74 - 2 - (458 + 26)},      // a window of 1366 x 700: two rows
        {576, 63, 24},                             // the smallest: one row, scrolled
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.height);
            resizeTo(1366, c.height);
            EXPECT_EQ(rect(PANEL_PASSFAIL).height, c.verdict);
            EXPECT_GE(c.verdict * kIndicatorTextShare, (c.height + 24) / 12.0);
            EXPECT_EQ(rect(PANEL_COUPONS).height, c.list);
            EXPECT_EQ(rect(PANEL_IMPED).top, 78 + c.verdict - 44);
        }
}

// From a window of 1366 x 700 up, in every layout of the session controls, no control the
// operator sees lies over another (the above-labels included; the panels' backgrounds aside).
TEST_F(WindowSizeTest, NoControlOverlapsAnotherFromALaptopScreenUp)
{
    constexpr int kAboveLabel = 18;
    const std::vector<int> always{PANEL_SPACE, PANEL_TRACE, PANEL_OVERLAY, PANEL_DEBUG};
    const std::vector<int> board{PANEL_BOARDLABEL, PANEL_BOARD,        PANEL_CUSTOMERLABEL,
                                 PANEL_CUSTOMER,   PANEL_PARTREVLABEL, PANEL_PARTREV};
    struct Layout {
        const char* name;
        std::vector<int> hidden;
    };
    std::vector<Layout> layouts{
        {"idle", {PANEL_ENDSESSION, PANEL_NEXTBOARD, PANEL_SERIAL, PANEL_COUPONS, PANEL_SERIALS}},
        {"quick", {PANEL_QUICKSESSION, PANEL_ADVANCEDSESSION, PANEL_VIEWREPORT, PANEL_VIEWREPORTPDF, PANEL_NEXTBOARD,
                   PANEL_COUPONS}},
        {"defined", {PANEL_QUICKSESSION, PANEL_ADVANCEDSESSION, PANEL_VIEWREPORT, PANEL_VIEWREPORTPDF, PANEL_SERIAL,
                     PANEL_SERIALS}},
    };
    for (int c : board) {
        layouts[0].hidden.push_back(c);
        layouts[1].hidden.push_back(c);
    }
    const std::array<std::array<int, 2>, 4> sizes{{{1366, 646}, {1280, 720}, {1600, 900}, {1920, 1026}}};
    for (const auto& [w, h] : sizes)
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + layout.name);
            resizeTo(w, h);
            struct Box {
                const ControlDef* def;
                Rect r;
            };
            std::vector<Box> boxes;
            for (const ControlDef& d : findPanelDef(PANEL)->controls) {
                if (d.kind == ControlKind::Decoration) continue;
                if (std::count(always.begin(), always.end(), d.id) != 0) continue;
                if (std::count(layout.hidden.begin(), layout.hidden.end(), d.id) != 0) continue;
                Rect r = rect(d.id);
                if (d.labelAt == LabelPlacement::Above) {
                    r.top -= kAboveLabel;
                    r.height += kAboveLabel;
                }
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left + r.width <= w && r.top + r.height <= h)
                    << d.constant;
                boxes.push_back({&d, r});
            }
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j) {
                    const Rect& a = boxes[i].r;
                    const Rect& b = boxes[j].r;
                    const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left ||
                                       a.top + a.height <= b.top || b.top + b.height <= a.top;
                    EXPECT_TRUE(apart) << boxes[i].def->constant << " and " << boxes[j].def->constant;
                }
        }
}

TEST_F(WindowSizeTest, SmallerThanTheMinimumIsSetBackAndLaidOutForIt)
{
    resizeTo(800, 500);
    const PanelSize size = p.ui.panelSize(PANEL);
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(size.height, 576);
    EXPECT_EQ(p.state.ui.windowWidth, 1024);
    EXPECT_EQ(p.state.ui.windowHeight, 576);
    // dW = -256, dH = -144; column shifts truncate toward zero: -51, -102, -153, -204.
    EXPECT_EQ(rect(PANEL_WAVEFORM), (Rect{8, 2 + 32 + 28 + 2, 964 - 256, 34 + 506 - 144 - 64}));
    EXPECT_EQ(rect(PANEL_COUPONS), (Rect{984 - 256, 458 + 19, 288, 24}));
    EXPECT_EQ(rect(PANEL_COUPONTEXT).left, 168 - 51);
    EXPECT_EQ(rect(PANEL_LIMITTEXT).left, 324 - 102);
    EXPECT_EQ(rect(PANEL_ACQUIRETEXT).left, 480 - 153);
    EXPECT_EQ(rect(PANEL_MESSAGETEXT).left, 700 - 204);
    EXPECT_EQ(rect(PANEL_MESSAGE), (Rect{700 - 256, 578 - 144, 268, 112}));

    // Each dimension on its own.
    resizeTo(1300, 400);
    EXPECT_EQ(p.ui.panelSize(PANEL).width, 1300);
    EXPECT_EQ(p.ui.panelSize(PANEL).height, 576);
    resizeTo(900, 800);
    EXPECT_EQ(p.ui.panelSize(PANEL).width, 1024);
    EXPECT_EQ(p.ui.panelSize(PANEL).height, 800);
    EXPECT_EQ(p.state.ui.windowWidth, 1024);
    EXPECT_EQ(p.state.ui.windowHeight, 800);
}

}  // namespace
}  // namespace kelvaro
