#include "program/display.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <utility>

#include "program/accessors.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// Text limits of the caption, terminator included.
constexpr size_t kNameSize = 64;
constexpr size_t kStampTextSize = 128;
constexpr size_t kCaptionSize = 384;

// Left-edge shift of the bottom row's controls, in fifths of the width change.
struct ColumnShift {
    int control;
    int fifths;
};

constexpr ColumnShift kColumns[] = {
    {PANEL_PLOTTEXT, 0},    {PANEL_XSTART, 0},      {PANEL_XEND, 0},
    {PANEL_COUPONTEXT, 1},  {PANEL_COUPONSTART, 1}, {PANEL_COUPONEND, 1},  {PANEL_SPLITTER, 1},
    {PANEL_LIMITTEXT, 2},   {PANEL_LIMITMIN, 2},    {PANEL_LIMITMAX, 2},   {PANEL_SPLITTER_2, 2},
    {PANEL_ACQUIRETEXT, 3}, {PANEL_AVERAGING, 3},   {PANEL_FILTER, 3},     {PANEL_FILTERWIDTH, 3},
    {PANEL_DIEL, 3},        {PANEL_SPLITTER_3, 3},
    {PANEL_MESSAGETEXT, 4}, {PANEL_SPLITTER_4, 4},
};

void moveControl(UiModel& ui, int control, int dLeft, int dTop, int dWidth, int dHeight)
{
    Rect r = ui.rect(PANEL, control);
    r.left += dLeft;
    r.top += dTop;
    r.width += dWidth;
    r.height += dHeight;
    ui.setRect(PANEL, control, r);
}

// The right column under the verdict, which moves down as the verdict grows.
constexpr int kUnderVerdict[] = {
    PANEL_IMPED,         PANEL_OHM,           PANEL_OHM2,          PANEL_MINMAX,        PANEL_MIN,
    PANEL_MINMAX_2,      PANEL_MAX,           PANEL_PANELCURSOR,   PANEL_C1,            PANEL_CURSOR1,
    PANEL_C2,            PANEL_CURSOR2,       PANEL_C3,            PANEL_DISTANCE,      PANEL_TIMESTAMP,
    PANEL_SESSIONTEXT,   PANEL_QUICKSESSION,  PANEL_ADVANCEDSESSION, PANEL_VIEWREPORT,  PANEL_ENDSESSION,
    PANEL_NEXTBOARD,     PANEL_LOGDATA,       PANEL_SESSIONLABEL,  PANEL_SESSION,       PANEL_BOARDLABEL,
    PANEL_BOARD,         PANEL_CUSTOMERLABEL, PANEL_CUSTOMER,      PANEL_PARTREVLABEL,  PANEL_PARTREV,
    PANEL_SERIAL,        PANEL_COUPONS,       PANEL_VIEWREPORTPDF, PANEL_SERIALS,
};

constexpr int kMenuBarHeight = 24;          // the window's height over the panel's
constexpr int kSmallestVerdict = 44;
constexpr int kSmallestName = 24;
constexpr double kNameShare = 0.5;          // of the verdict's text height
constexpr int kSmallestCouponList = 24;     // one row
constexpr int kCouponListGap = 2;           // between the list and the column's foot

// The verdict is read from across the bench: its text is at least a twelfth of the window's
// height, and the box is as tall as that text needs.
int verdictHeight(int panelHeight)
{
    const int text = (panelHeight + kMenuBarHeight + 11) / 12;
    return std::max(kSmallestVerdict, static_cast<int>(std::ceil(text / kIndicatorTextShare)));
}

// The line beside the verdict that names what is measured: half the verdict's text height.
int nameHeight(int panelHeight)
{
    const double text = (panelHeight + kMenuBarHeight + 11) / 12 * kNameShare;
    return std::max(kSmallestName, static_cast<int>(std::ceil(text / kIndicatorTextShare)));
}

}  // namespace

int setTimestamp(Program& p, const LocalDateTime& t)
{
    Timestamps& s = p.state.stamps;
    formatFileStamp(t, s.timestamp);
    formatDisplayStamp(t, s.timestampDisplay);
    formatLogStamp(t, s.timestampLog);
    p.ui.setText(PANEL, PANEL_TIMESTAMP, s.timestampDisplay);
    return 1;
}

int setOverlay(Program& p)
{
    // Fixed buffers: this runs with every acquisition and must not allocate.
    char name[kNameSize] = "";
    if (p.ui.isVisible(PANEL, PANEL_COUPONS)) {
        // An empty list has index -1, which copies as the empty text.
        p.ui.copyListLabel(PANEL, PANEL_COUPONS, p.ui.listIndex(PANEL, PANEL_COUPONS), name);
    } else if (p.ui.isVisible(PANEL, PANEL_SERIAL)) {
        p.ui.copyText(PANEL, PANEL_SERIAL, name);
    }
    bool differential = false, pass = false;
    double imped = 0.0, limitMin = 0.0, limitMax = 0.0;
    LocalDateTime at;
    {
        const std::lock_guard lock(p.displayed.mutex);
        const Reading& r = p.displayed.reading;
        differential = r.settings.differential;
        pass = r.passed();
        imped = r.verdict.average;
        limitMin = r.settings.lower;
        limitMax = r.settings.upper;
        at = r.time;
    }
    const char* mode = differential ? "DIFF" : "S/E";
    // The reading's own verdict, as the trace on the graph is its own: a box held at an earlier
    // reading does not caption this one.
    const char* verdict = pass ? " PASS " : " FAIL ";
    char stamp[kStampTextSize];
    formatDisplayStamp(at, stamp);

    char caption[kCaptionSize];
    // A caption past its limit is cut, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    std::snprintf(caption, sizeof caption, "%s | %s (%3.3f Ohm %s) | Spec: %3.3f - %3.3f Ohm | %s", name, verdict,
                  imped, mode, limitMin, limitMax, stamp);
#pragma GCC diagnostic pop
    p.ui.setText(PANEL, PANEL_OVERLAY, caption);
    return 1;
}

int setWindow(Program& p)
{
    const SettingsState& s = p.state.settings;

    // Positions are read in the panel's frame (relative to the zero) and written back absolute.
    double xs = getXStart(p.ui);
    double xe = getXEnd(p.ui);
    if (xs > xe) std::swap(xs, xe);
    const double minWidth = s.minWidth[static_cast<size_t>(s.xUnits)];
    if (!(xe > xs + minWidth)) xe = xs + minWidth;
    // At the top of the fields' range the window keeps its minimum width by starting earlier.
    const double top = p.ui.numericMaximum(PANEL, PANEL_XEND);
    if (xe > top) {
        xe = top;
        xs = std::min(xs, top - minWidth);
    }
    setXStart(p.ui, p.state.settings, xs + s.xZero);
    setXEnd(p.ui, p.state.settings, xe + s.xZero);

    const double cs = getCouponStart(p.ui);
    const double ce = getCouponEnd(p.ui);
    const double w = ce - cs;
    if (xs > cs) {
        // The coupon starts 1 in inside the window, keeping its width when the window allows.
        const double start = xs + 1.0;
        const double end = xe > start + w ? start + w : xe - 1.0;
        setCouponStart(p.ui, p.state.settings, start + s.xZero);
        setCouponEnd(p.ui, p.state.settings, end + s.xZero);
    } else if (ce > xe) {
        // The coupon ends 1 in inside the window.
        const double end = xe - 1.0;
        const double start = end - w > xs ? end - w : xs + 1.0;
        setCouponStart(p.ui, p.state.settings, start + s.xZero);
        setCouponEnd(p.ui, p.state.settings, end + s.xZero);
    }
    fitCoupon(p);

    refreshMask(p, 1);
    testMask(p);
    return 1;
}

int updateWindowSize(Program& p)
{
    const PanelSize size = p.ui.panelSize(PANEL);
    int W = size.width;
    int H = size.height;
    if (W < kMinPanelWidth) W = kMinPanelWidth;
    if (H < kMinPanelHeight) H = kMinPanelHeight;
    if (W != size.width || H != size.height) p.ui.setPanelSize(PANEL, W, H);

    UiHandles& ui = p.state.ui;
    const int dW = W - ui.windowWidth;
    const int dH = H - ui.windowHeight;

    moveControl(p.ui, PANEL_WAVEFORM, 0, 0, dW, dH);
    for (int control : p.ui.controlArray(RIGHT)) moveControl(p.ui, control, dW, 0, 0, 0);
    for (int control : p.ui.controlArray(BOTTOM)) moveControl(p.ui, control, 0, dH, 0, 0);
    const int dVerdict = verdictHeight(H) - p.ui.rect(PANEL, PANEL_PASSFAIL).height;
    moveControl(p.ui, PANEL_PASSFAIL, 0, 0, 0, dVerdict);
    for (int control : kUnderVerdict) moveControl(p.ui, control, 0, dVerdict, 0, 0);
    // The name line runs over the graph up to the verdict beside it, as tall as its share of
    // the window; the reason line comes under it and the graph under that.
    Rect graph = p.ui.rect(PANEL, PANEL_WAVEFORM);
    Rect name = p.ui.rect(PANEL, PANEL_VERDICTNAME);
    name.height = nameHeight(H);
    name.width = graph.left + graph.width - name.left;
    p.ui.setRect(PANEL, PANEL_VERDICTNAME, name);
    // The reason line under it spans the graph's width, its text ending beside the verdict,
    // but for hands free's line at its left.
    Rect handsFree = p.ui.rect(PANEL, PANEL_HANDSFREE);
    handsFree.top = name.top + name.height;
    p.ui.setRect(PANEL, PANEL_HANDSFREE, handsFree);
    Rect reason = p.ui.rect(PANEL, PANEL_VERDICTREASON);
    reason.left = handsFree.left + handsFree.width + 4;
    reason.top = name.top + name.height;
    reason.width = graph.left + graph.width - reason.left;
    p.ui.setRect(PANEL, PANEL_VERDICTREASON, reason);
    const int graphBottom = graph.top + graph.height;
    graph.top = reason.top + reason.height + 2;
    graph.height = graphBottom - graph.top;
    p.ui.setRect(PANEL, PANEL_WAVEFORM, graph);
    // The coupon list reaches down to the column's foot, whatever the height: a small screen
    // scrolls it rather than overlapping the controls below.
    Rect list = p.ui.rect(PANEL, PANEL_COUPONS);
    // The column's foot is the operator's badge, above the acquisition's controls.
    const int foot = p.ui.rect(PANEL, PANEL_OPERATOR).top;
    list.height = std::max(kSmallestCouponList, foot - kCouponListGap - list.top);
    p.ui.setRect(PANEL, PANEL_COUPONS, list);
    p.ui.setRect(PANEL, PANEL_SERIALS, list);
    moveControl(p.ui, PANEL_PANELBOTTOM, 0, 0, dW, 0);
    // Five equal columns; integer division truncates toward zero.
    for (const ColumnShift& c : kColumns) moveControl(p.ui, c.control, c.fifths * dW / 5, 0, 0, 0);
    moveControl(p.ui, PANEL_MESSAGE, dW, 0, 0, 0);

    ui.windowWidth = W;
    ui.windowHeight = H;
    return 1;
}

void showCaption(UiModel& ui, bool caption, bool hideTimestamp)
{
    ui.setVisible(PANEL, PANEL_OVERLAY, caption);
    if (hideTimestamp) ui.setVisible(PANEL, PANEL_TIMESTAMP, !caption);
}

std::string mainPanelPicture(Desktop& desktop) { return desktop.panelPicture(PANEL); }

void printMainPanel(Desktop& desktop, const PrintRequest& request) { desktop.printPanel(PANEL, request); }

void showBusy(UiModel& ui, bool busy) { ui.setBusyCursor(PANEL, busy); }

void showStatisticsAvailable(UiModel& ui, bool available) { ui.setMenuDimmed(MENUBAR_PLOT_STATISTICS, !available); }

void removeStoredPlot(UiModel& ui, PlotHandles& plots)
{
    if (plots.storedPlot == 0) return;
    ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, plots.storedPlot);
    plots.storedPlot = 0;
}

}  // namespace kelvaro
