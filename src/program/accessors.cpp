#include "program/accessors.h"

#include <algorithm>

#include "program/pass_mask.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// Colours of the dark (0) and light (1) plot background.
struct BackgroundScheme {
    Rgb plotArea, grid, third, cursor1, cursor2, cursorFrame;
};
constexpr BackgroundScheme kSchemes[2] = {
    {makeColor(32, 32, 32), makeColor(80, 80, 80), makeColor(255, 255, 255), makeColor(83, 200, 233),
     makeColor(233, 83, 83), makeColor(32, 32, 32)},
    {makeColor(255, 255, 255), makeColor(128, 128, 128), makeColor(192, 192, 192), makeColor(0, 0, 255),
     makeColor(255, 0, 0), makeColor(192, 192, 192)},
};

// v held to the range of a numeric control, as the control holds it.
double inControlRange(int control, double v)
{
    const ControlDef* d = findControlDef(PANEL, control);
    return d ? std::clamp(v, d->minimum, d->maximum) : v;
}

// Absolute position x shown relative to the zero. The program keeps what the field holds: a
// position beyond the field's range is held at its end, on the panel and in use alike.
void showPosition(Program& p, int control, double& value, double x)
{
    const double zero = p.state.settings.xZero;
    p.ui.setDouble(PANEL, control, x - zero);
    const double shown = p.ui.getDouble(PANEL, control);
    value = shown == x - zero ? x : shown + zero;
}

}  // namespace

int getAcqNum(Program& p) { return p.ui.getInt(PANEL, PANEL_AVERAGING); }

int setAcqNum(Program& p, int n)
{
    p.ui.setInt(PANEL, PANEL_AVERAGING, n);
    return 1;
}

int getAutoAcq(Program& p) { return p.ui.getInt(PANEL, PANEL_ACQUIREMODE); }

int setAutoAcq(Program& p, int v)
{
    if (v != -1) p.ui.setInt(PANEL, PANEL_ACQUIREMODE, v);
    return 1;
}

int getBg(Program& p) { return p.ui.isMenuChecked(MENUBAR_PLOT_DARK) ? 0 : 1; }

int setBg(Program& p, int mode)
{
    if (mode == 0 || mode == 1) {
        const BackgroundScheme& s = kSchemes[mode];
        p.ui.setGraphColours(PANEL, PANEL_WAVEFORM, s.plotArea, s.grid, s.third);
        p.ui.setCursorColour(PANEL, PANEL_WAVEFORM, 1, s.cursor1);
        p.ui.setCursorColour(PANEL, PANEL_WAVEFORM, 2, s.cursor2);
        p.ui.setFrameColour(PANEL, PANEL_PANELCURSOR, s.cursorFrame);
        p.ui.setMenuChecked(MENUBAR_PLOT_DARK, mode == 0);
        p.ui.setMenuChecked(MENUBAR_PLOT_LIGHT, mode == 1);
    }
    refreshMask(p, 0);
    return 1;
}

int checkedChannel(Program& p)
{
    if (p.ui.isMenuChecked(MENUBAR_CHANNEL_DIFF)) return kChanDiff;
    if (p.ui.isMenuChecked(MENUBAR_CHANNEL_CH1)) return kChanCh1;
    if (p.ui.isMenuChecked(MENUBAR_CHANNEL_CH2)) return kChanCh2;
    return -1;
}

int setChan(Program& p, int code)
{
    // An unknown code (a damaged settings file) must not rescale the limits of a channel
    // that stays selected.
    if (code != kChanDiff && code != kChanCh1 && code != kChanCh2) return 1;
    double& ymax = p.state.settings.ymax;
    const int current = checkedChannel(p);
    if (code == kChanDiff && current != kChanDiff && ymax < 250.0) {
        setLimitMin(p, 2.0 * getLimitMin(p));
        setLimitMax(p, 2.0 * getLimitMax(p));
        fitLimits(p);   // both may be held at the top of their range
        ymax = 250.0;
        refreshMask(p, 1);
    } else if (code != kChanDiff && current == kChanDiff && ymax > 150.0) {
        setLimitMin(p, 0.5 * getLimitMin(p));
        setLimitMax(p, 0.5 * getLimitMax(p));
        fitLimits(p);   // halving may bring them within the last digit
        ymax = 150.0;
        refreshMask(p, 1);
    }
    p.ui.setMenuChecked(MENUBAR_CHANNEL_DIFF, code == kChanDiff);
    p.ui.setMenuChecked(MENUBAR_CHANNEL_CH1, code == kChanCh1);
    p.ui.setMenuChecked(MENUBAR_CHANNEL_CH2, code == kChanCh2);
    return 1;
}

int getDiff(Program& p) { return checkedChannel(p) == kChanDiff ? 1 : 0; }

double getLimitMin(Program& p) { return p.ui.getDouble(PANEL, PANEL_LIMITMIN); }
double getLimitMax(Program& p) { return p.ui.getDouble(PANEL, PANEL_LIMITMAX); }

int setLimitMin(Program& p, double v)
{
    p.ui.setDouble(PANEL, PANEL_LIMITMIN, v);
    return 1;
}

int setLimitMax(Program& p, double v)
{
    p.ui.setDouble(PANEL, PANEL_LIMITMAX, v);
    return 1;
}

double getXStart(Program& p) { return p.ui.getDouble(PANEL, PANEL_XSTART); }
double getXEnd(Program& p) { return p.ui.getDouble(PANEL, PANEL_XEND); }
double getCouponStart(Program& p) { return p.ui.getDouble(PANEL, PANEL_COUPONSTART); }
double getCouponEnd(Program& p) { return p.ui.getDouble(PANEL, PANEL_COUPONEND); }

int setXStart(Program& p, double x)
{
    showPosition(p, PANEL_XSTART, p.state.settings.xStart, x);
    return 1;
}

int setXEnd(Program& p, double x)
{
    showPosition(p, PANEL_XEND, p.state.settings.xEnd, x);
    return 1;
}

int setCouponStart(Program& p, double x)
{
    showPosition(p, PANEL_COUPONSTART, p.state.settings.couponStart, x);
    return 1;
}

int setCouponEnd(Program& p, double x)
{
    showPosition(p, PANEL_COUPONEND, p.state.settings.couponEnd, x);
    return 1;
}

double getDiel(Program& p) { return p.ui.getDouble(PANEL, PANEL_DIEL); }

int setDiel(Program& p, double k)
{
    // The acquisition divides by sqrt(dielK): it takes what the control accepted, never a
    // value outside the control's range.
    if (k >= 0) {
        p.state.settings.dielK = inControlRange(PANEL_DIEL, k);
        p.ui.setDouble(PANEL, PANEL_DIEL, k);
    } else {
        p.state.settings.dielK = getDiel(p);
    }
    return 1;
}

int getFilter(Program& p) { return p.ui.getInt(PANEL, PANEL_FILTER); }

int setFilter(Program& p, int v)
{
    if (v != -1) p.ui.setInt(PANEL, PANEL_FILTER, v);
    p.ui.setDimmed(PANEL, PANEL_FILTERWIDTH, getFilter(p) != 1);
    return 1;
}

int getFilterWidth(Program& p) { return p.ui.getInt(PANEL, PANEL_FILTERWIDTH); }

int setFilterWidth(Program& p, int w)
{
    int& width = p.state.settings.filterWidth;
    width = w != -1 ? static_cast<int>(inControlRange(PANEL_FILTERWIDTH, w)) : getFilterWidth(p);
    p.ui.setInt(PANEL, PANEL_FILTERWIDTH, width);
    return 1;
}

int getExtCal(Program& p) { return p.ui.isMenuChecked(MENUBAR_CAL_EXTCAL) ? 1 : 0; }

int getLED(Program& p) { return p.ui.getInt(PANEL, PANEL_LED); }

int setLED(Program& p, int v)
{
    p.ui.setInt(PANEL, PANEL_LED, v);
    return 1;
}

int getSnap(Program& p) { return p.ui.getInt(PANEL, PANEL_SNAP); }

int setSnap(Program& p, int v)
{
    p.ui.setInt(PANEL, PANEL_SNAP, v);
    return 1;
}

}  // namespace kelvaro
