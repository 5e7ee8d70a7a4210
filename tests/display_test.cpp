// Time stamps, the overlay caption, the x window and the resize layout of the main panel.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "program/accessors.h"
#include "program/display.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"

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
        EXPECT_EQ(setTimestamp(p), 1);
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
        p.ui.setLabel(PANEL, PANEL_PASSFAIL, " PASS ");
        p.ui.setDouble(PANEL, PANEL_IMPED, 50.123);
        setLimitMin(p, 45.0);
        setLimitMax(p, 55.0);
        setChan(p, kChanDiff);
        setTimestamp(p);   // the clock's default: 14 Dec 2026 09:05:07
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
    setChan(p, kChanCh1);
    setLimitMin(p, 22.5);
    setLimitMax(p, 27.5);
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, " FAIL ");
    p.ui.setDouble(PANEL, PANEL_IMPED, 31.0);
    EXPECT_EQ(caption(), " |  FAIL  (31.000 Ohm S/E) | Spec: 22.500 - 27.500 Ohm | DEC 14 2026 | 09:05:07");
}

TEST_F(OverlayTest, CutsNameStampAndCaptionToTheirLimits)
{
    p.ui.setVisible(PANEL, PANEL_SERIAL, true);
    p.ui.setText(PANEL, PANEL_SERIAL, std::string(200, 'N'));
    p.ui.setText(PANEL, PANEL_TIMESTAMP, std::string(200, 'T'));
    const std::string middle = " |  PASS  (50.123 Ohm DIFF) | Spec: 45.000 - 55.000 Ohm | ";
    EXPECT_EQ(caption(), std::string(63, 'N') + middle + std::string(127, 'T'));

    // A long indicator label pushes the caption past its own limit.
    const std::string label(300, 'L');
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, label);
    const std::string full = std::string(63, 'N') + " | " + label + " (50.123 Ohm DIFF)";
    EXPECT_EQ(caption(), full.substr(0, 383));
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
        setXStart(p, c.xs + c.xZero);
        setXEnd(p, c.xe + c.xZero);
        setCouponStart(p, c.cs + c.xZero);
        setCouponEnd(p, c.ce + c.xZero);

        EXPECT_EQ(setWindow(p), 1);
        EXPECT_DOUBLE_EQ(getXStart(p), c.wantXs);
        EXPECT_DOUBLE_EQ(getXEnd(p), c.wantXe);
        EXPECT_DOUBLE_EQ(getCouponStart(p), c.wantCs);
        EXPECT_DOUBLE_EQ(getCouponEnd(p), c.wantCe);
        EXPECT_DOUBLE_EQ(s.xStart, c.wantXs + c.xZero);
        EXPECT_DOUBLE_EQ(s.xEnd, c.wantXe + c.xZero);
        EXPECT_DOUBLE_EQ(s.couponStart, c.wantCs + c.xZero);
        EXPECT_DOUBLE_EQ(s.couponEnd, c.wantCe + c.xZero);
    }
}

TEST_F(WindowTest, RedrawsTheMaskWithoutTheLiveTraceAndJudgesAgain)
{
    setXStart(p, 105.0);
    setXEnd(p, 150.0);
    setCouponStart(p, 100.0);
    setCouponEnd(p, 112.0);
    const std::array<double, 2> x{105, 150}, y{50, 50};
    p.state.plots.WfmActive = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, makeColor(113, 233, 70), LineWidth::Thick);
    p.state.mask.passMask = 1;
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, " PASS ");

    setWindow(p);

    EXPECT_EQ(p.state.plots.WfmActive, 0);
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
        {PANEL_WAVEFORM, {8, 34, 964 + 320, 506 + 180}},
        {PANEL_PASSFAIL, {984 + 320, 28, 288, 44}},                 // right column
        {PANEL_COUPONS, {984 + 320, 458, 288, 90 + 120}},
        {PANEL_ACQUIRE, {984 + 320, 592 + 180, 288, 64}},           // in both arrays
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
    EXPECT_EQ(rect(PANEL_WAVEFORM), (Rect{8, 34, 964, 506}));
    EXPECT_EQ(rect(PANEL_MESSAGE), (Rect{700, 578, 268, 112}));
    EXPECT_EQ(rect(PANEL_COUPONS), (Rect{984, 458, 288, 90}));
}

TEST_F(WindowSizeTest, CouponListHeightChangesOnlyInSteps)
{
    const std::array<std::array<int, 2>, 9> cases{{
        {180, 120}, {121, 120}, {120, 60}, {61, 60}, {60, 0}, {-60, 0}, {-61, -60}, {-120, -60}, {-121, -120},
    }};
    for (const auto& [dH, step] : cases) {
        SCOPED_TRACE(dH);
        const int before = rect(PANEL_COUPONS).height;
        resizeTo(1280, 720 + dH);
        EXPECT_EQ(rect(PANEL_COUPONS).height, before + step);
        resizeTo(1280, 720);   // back by the opposite step, so the list returns where it was
    }
    EXPECT_EQ(rect(PANEL_COUPONS).height, 90);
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
    EXPECT_EQ(rect(PANEL_WAVEFORM), (Rect{8, 34, 964 - 256, 506 - 144}));
    EXPECT_EQ(rect(PANEL_COUPONS), (Rect{984 - 256, 458, 288, 90 - 120}));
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
