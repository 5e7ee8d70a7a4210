/*
 * Reads and writes the operator's settings in the main panel's controls and menu check marks. For
 * the limits, averaging, filter, channel and background the panel itself is the store; the
 * positions, the dielectric constant and the filter width also have a copy in SettingsState. The
 * setters of those bring the copy to what the control can hold, so that panel and acquisition
 * agree. The channel setter works through the limit getters and setters and depends on the check
 * marks of the channel being left.
 */
#include "program/accessors.h"

#include <algorithm>

#include "files/settings_text.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/state.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// Colours of the dark (0) and light (1) plot background.
struct BackgroundScheme {
    // The first three go together to the graph, the next two to cursors 1 and 2, and the last to
    // the frame of PANEL_PANELCURSOR.
    Rgb plotArea, grid, third, cursor1, cursor2, cursorFrame;
};
// Indexed directly by the mode of setBg, so the rows must stay in the order dark, light.
constexpr BackgroundScheme kSchemes[2] = {
    {makeColor(32, 32, 32), makeColor(80, 80, 80), makeColor(255, 255, 255), makeColor(83, 200, 233),
     makeColor(233, 83, 83), makeColor(32, 32, 32)},
    {makeColor(255, 255, 255), makeColor(128, 128, 128), makeColor(192, 192, 192), makeColor(0, 0, 255),
     makeColor(255, 0, 0), makeColor(192, 192, 192)},
};

// v held to the range of a numeric control, as the control holds it.
double inControlRange(int control, double v)
{
    // A control without a definition has no range to apply, and v comes back unchanged.
    const ControlDef* d = findControlDef(PANEL, control);
    return d ? std::clamp(v, d->minimum, d->maximum) : v;
}

// Absolute position x shown relative to the zero. The program keeps what the field holds: a
// position beyond the field's range is held at its end, on the panel and in use alike.
void showPosition(UiModel& ui, double zero, int control, double& value, double x)
{
    ui.setDouble(PANEL, control, x - zero);
    // Read back because the control may hold less or more than it was given.
    const double shown = ui.getDouble(PANEL, control);
    // When the field took the value, x itself is kept, since subtracting and adding the zero again
    // could round it. With zero 100, x = 110 shows 10 and stays 110; were the field to end at 5,
    // value would become 105.
    value = shown == x - zero ? x : shown + zero;
}

}  // namespace

int getAcqNum(const UiModel& ui) { return ui.getInt(PANEL, PANEL_AVERAGING); }

int setAcqNum(UiModel& ui, int n)
{
    ui.setInt(PANEL, PANEL_AVERAGING, n);
    return 1;
}

int getAutoAcq(const UiModel& ui) { return ui.getInt(PANEL, PANEL_ACQUIREMODE); }

int setAutoAcq(UiModel& ui, int v)
{
    if (v != -1) ui.setInt(PANEL, PANEL_ACQUIREMODE, v);
    return 1;
}

// Only the dark mark is consulted: with neither item checked the answer is 1.
int getBg(const UiModel& ui) { return ui.isMenuChecked(MENUBAR_PLOT_DARK) ? 0 : 1; }

int setBg(Program& p, int mode)
{
    // The test also keeps mode a valid index into the two schemes.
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

int checkedChannel(const UiModel& ui)
{
    // The order decides if more than one mark is set: differential comes first.
    if (ui.isMenuChecked(MENUBAR_CHANNEL_DIFF)) return kChanDiff;
    if (ui.isMenuChecked(MENUBAR_CHANNEL_CH1)) return kChanCh1;
    if (ui.isMenuChecked(MENUBAR_CHANNEL_CH2)) return kChanCh2;
    return -1;
}

int setChan(Program& p, int code)
{
    // An unknown code (a damaged settings file) must not rescale the limits of a channel
    // that stays selected.
    if (code != kChanDiff && code != kChanCh1 && code != kChanCh2) return 1;
    double& ymax = p.state.settings.ymax;
    // Must be read before the marks change below, or the channel being left would be lost.
    const int current = checkedChannel(p.ui);
    // From CH1 with ymax 150, limits 45 and 55 become 90 and 110. With ymax already 250 they are
    // left alone, so limits on the differential scale are not doubled twice. No channel checked
    // (-1) counts as not differential here.
    if (code == kChanDiff && current != kChanDiff && ymax < 250.0) {
        setLimitMin(p.ui, 2.0 * getLimitMin(p.ui));
        setLimitMax(p.ui, 2.0 * getLimitMax(p.ui));
        fitLimits(p);   // both may be held at the top of their range
        ymax = 250.0;
        // Comes after the limits and ymax, so that the redraw finds both on the new scale.
        refreshMask(p, 1);
    } else if (code != kChanDiff && current == kChanDiff && ymax > 150.0) {
        setLimitMin(p.ui, 0.5 * getLimitMin(p.ui));
        setLimitMax(p.ui, 0.5 * getLimitMax(p.ui));
        fitLimits(p);   // halving may bring them within the last digit
        ymax = 150.0;
        refreshMask(p, 1);
    }
    // All three marks are written from code, which leaves exactly one checked.
    p.ui.setMenuChecked(MENUBAR_CHANNEL_DIFF, code == kChanDiff);
    p.ui.setMenuChecked(MENUBAR_CHANNEL_CH1, code == kChanCh1);
    p.ui.setMenuChecked(MENUBAR_CHANNEL_CH2, code == kChanCh2);
    return 1;
}

void nameSecondChannel(UiModel& ui, const char* name) { ui.setMenuItemName(MENUBAR_CHANNEL_CH2, name); }

int getDiff(const UiModel& ui) { return checkedChannel(ui) == kChanDiff ? 1 : 0; }

double getLimitMin(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_LIMITMIN); }
double getLimitMax(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_LIMITMAX); }

int setLimitMin(UiModel& ui, double v)
{
    ui.setDouble(PANEL, PANEL_LIMITMIN, v);
    return 1;
}

int setLimitMax(UiModel& ui, double v)
{
    ui.setDouble(PANEL, PANEL_LIMITMAX, v);
    return 1;
}

double getXStart(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_XSTART); }
double getXEnd(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_XEND); }
double getCouponStart(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_COUPONSTART); }
double getCouponEnd(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_COUPONEND); }

int setXStart(UiModel& ui, SettingsState& settings, double x)
{
    // Uses the zero in force at this call: after a change of zero, xZero must be set before the
    // positions are shown again.
    showPosition(ui, settings.xZero, PANEL_XSTART, settings.xStart, x);
    return 1;
}

int setXEnd(UiModel& ui, SettingsState& settings, double x)
{
    showPosition(ui, settings.xZero, PANEL_XEND, settings.xEnd, x);
    return 1;
}

int setCouponStart(UiModel& ui, SettingsState& settings, double x)
{
    showPosition(ui, settings.xZero, PANEL_COUPONSTART, settings.couponStart, x);
    return 1;
}

int setCouponEnd(UiModel& ui, SettingsState& settings, double x)
{
    showPosition(ui, settings.xZero, PANEL_COUPONEND, settings.couponEnd, x);
    return 1;
}

double getDiel(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_DIEL); }

int setDiel(UiModel& ui, SettingsState& settings, double k)
{
    // The acquisition divides by sqrt(dielK): it takes what the control accepted, never a
    // value outside the control's range.
    if (k >= 0) {
        // With the control's range of 1..20, k = 0 gives 1 and k = 25 gives 20, so the square root
        // is never zero.
        settings.dielK = inControlRange(PANEL_DIEL, k);
        ui.setDouble(PANEL, PANEL_DIEL, k);
    } else {
        // Also reached by a NaN, which fails the comparison above.
        settings.dielK = getDiel(ui);
    }
    return 1;
}

int getFilter(const UiModel& ui) { return ui.getInt(PANEL, PANEL_FILTER); }

int setFilter(UiModel& ui, int v)
{
    if (v != -1) ui.setInt(PANEL, PANEL_FILTER, v);
    // Reads the control back rather than testing v, so the dimming is right for -1 too.
    ui.setDimmed(PANEL, PANEL_FILTERWIDTH, getFilter(ui) != 1);
    return 1;
}

int getFilterWidth(const UiModel& ui) { return ui.getInt(PANEL, PANEL_FILTERWIDTH); }

int setFilterWidth(UiModel& ui, SettingsState& settings, int w)
{
    int& width = settings.filterWidth;
    // Only -1 means the control's own value; another negative width is raised to the bottom of the
    // range, as 0 is.
    width = w != -1 ? static_cast<int>(inControlRange(PANEL_FILTERWIDTH, w)) : getFilterWidth(ui);
    ui.setInt(PANEL, PANEL_FILTERWIDTH, width);
    return 1;
}

int getExtCal(const UiModel& ui) { return ui.isMenuChecked(MENUBAR_CAL_EXTCAL) ? 1 : 0; }

void checkCalibrationKind(UiModel& ui, bool external)
{
    // Both marks are set as opposites, because getExtCal looks at the external one alone.
    ui.setMenuChecked(MENUBAR_CAL_INTCAL, !external);
    ui.setMenuChecked(MENUBAR_CAL_EXTCAL, external);
}

std::string getSessionId(const UiModel& ui) { return ui.getText(PANEL, PANEL_SESSION); }
std::string getSerial(const UiModel& ui) { return ui.getText(PANEL, PANEL_SERIAL); }
int getCouponItem(const UiModel& ui) { return ui.listIndex(PANEL, PANEL_COUPONS); }
std::string getCouponLabel(const UiModel& ui, int item) { return ui.listLabel(PANEL, PANEL_COUPONS, item); }
double getTrace(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_TRACE); }
double getSpace(const UiModel& ui) { return ui.getDouble(PANEL, PANEL_SPACE); }

const MenuItemDef* logReadingItem() { return findMenuItemDef(MENUBAR_SESSION_LOG); }
void setLogKey(UiModel& ui, const std::string& key) { ui.setMenuShortcut(MENUBAR_SESSION_LOG, key); }

int getLED(const UiModel& ui) { return ui.getInt(PANEL, PANEL_LED); }

int setLED(UiModel& ui, int v)
{
    ui.setInt(PANEL, PANEL_LED, v);
    return 1;
}

// updateWaveform moves the cursors only when this is exactly 1.
int getSnap(const UiModel& ui) { return ui.getInt(PANEL, PANEL_SNAP); }

int setSnap(UiModel& ui, int v)
{
    ui.setInt(PANEL, PANEL_SNAP, v);
    return 1;
}

SettingsFieldRanges settingsFieldRanges()
{
    const auto field = [](int control) {
        // A control without a definition yields a default FieldRange.
        const ControlDef* d = findControlDef(PANEL, control);
        return d ? FieldRange{d->minimum, d->maximum} : FieldRange{};
    };
    // Filled by position with values of one type, so a swapped pair would still compile: the order
    // must follow the members of SettingsFieldRanges, with the upper limit before the lower. The
    // ranges of the four positions apply to the values as shown, relative to the zero.
    return {field(PANEL_DIEL),        field(PANEL_XSTART),      field(PANEL_XEND),     field(PANEL_FILTERWIDTH),
            field(PANEL_COUPONSTART), field(PANEL_COUPONEND),   field(PANEL_LIMITMAX), field(PANEL_LIMITMIN)};
}

}  // namespace kelvaro
