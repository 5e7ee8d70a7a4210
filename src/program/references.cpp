#include "program/references.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "measure/verdict.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr int kReflectionUnits = 3;                // any unit but Ohm gives reflection coefficients
constexpr Rgb kZeroTint = makeColor(233, 233, 113);

constexpr int kNoProbeEnd = 2251;
constexpr int kNoCouponEnd = 2252;

// The cursors keep their samples when the zero moves: their x, counted from the zero, moves
// with it. Free-form until the next acquisition snaps them onto its trace.
void followZero(UiModel& ui, double shift)
{
    if (shift == 0.0) return;
    for (int cursor : {1, 2}) {
        const CursorPoint c = ui.getCursor(PANEL, PANEL_WAVEFORM, cursor);
        ui.setCursorMode(PANEL, PANEL_WAVEFORM, cursor, CursorMode::FreeForm);
        ui.moveCursor(PANEL, PANEL_WAVEFORM, cursor, c.x - shift, c.y);
    }
}

// Logs what a reference was set to, in inches as the panel shows it.
void reportSet(Program& p, const char* what, double inches)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s set to %.3f in.", what, inches);
    writeMessage(p, 0, text, kMessageLog);
}

}  // namespace

namespace {

// The same search; nothing when no sample reaches 0.6.
std::optional<double> searchOpen(Program& p)
{
    SettingsState& s = p.state.settings;
    const double zero = s.xZero;
    const int units = s.yUnits;
    s.xZero = 0.0;
    s.yUnits = kReflectionUnits;
    acquire(p, 0);

    const int i = openIndex(p.state.wfm.wfmDataCombined[0]);
    std::optional<double> x;
    if (i >= 0) x = p.state.wfm.wfmDataX[static_cast<size_t>(i)];

    s.yUnits = units;
    s.xZero = zero;
    return x;
}

}  // namespace

double findOpen(Program& p) { return searchOpen(p).value_or(0.0); }

namespace {

// The fields that show positions relative to the zero.
constexpr int kZeroReferencedFields[] = {PANEL_XSTART, PANEL_XEND, PANEL_COUPONSTART, PANEL_COUPONEND};

}  // namespace

void setZeroReferencedMinimum(UiModel& ui, double minimum)
{
    for (int field : kZeroReferencedFields) ui.setNumericMinimum(PANEL, field, minimum);
}

void showZeroHighlight(UiModel& ui, const SettingsState& settings)
{
    const Rgb tint = settings.xZero > 0 ? kZeroTint : kWhite;
    for (int field : kZeroReferencedFields) ui.setTextBackground(PANEL, field, tint);
}

int setZero(Program& p, double value)
{
    SettingsState& s = p.state.settings;
    const double previous = s.xZero;
    if (value < 0) {
        if (p.desktop.confirmPopup("Set End of Probe",
                                   "Please ensure the Probe is in open before setting a new horizontal "
                                   "reference point.\n\nDo you want to continue?") != 1)
            return 1;
        // A probe that is not open (on a load, say) has no end to find: the zero stays.
        const std::optional<double> end = searchOpen(p);
        if (!end) {
            writeMessage(p, kNoProbeEnd, "No open probe end found. Zero reference not changed.", kMessageLog);
            return 1;
        }
        s.xZero = *end;
    } else {
        s.xZero = value;
    }

    // The coupon keeps its length; with a zero it starts at the probe end.
    const double width = s.couponEnd - s.couponStart;
    if (s.xZero > 0) {
        s.couponStart = s.xZero;
        s.couponEnd = s.xZero + width;
    } else {
        s.couponEnd = s.couponStart + width;
    }

    // The window cannot go before the calibrated origin, the coupon not before the zero.
    p.ui.setNumericMinimum(PANEL, PANEL_XSTART, -s.xZero);
    p.ui.setNumericMinimum(PANEL, PANEL_XEND, -s.xZero);
    setXStart(p.ui, p.state.settings, s.xStart);
    setXEnd(p.ui, p.state.settings, s.xEnd);
    p.ui.setNumericMinimum(PANEL, PANEL_COUPONSTART, 0.0);
    p.ui.setNumericMinimum(PANEL, PANEL_COUPONEND, 0.0);
    setCouponStart(p.ui, p.state.settings, s.couponStart);
    setCouponEnd(p.ui, p.state.settings, s.couponEnd);
    fitCoupon(p);
    showZeroHighlight(p.ui, p.state.settings);
    followZero(p.ui, s.xZero - previous);
    if (value < 0) reportSet(p, "Zero reference", s.xZero);
    return 1;
}

int setCouponOpen(Program& p, double value)
{
    SettingsState& s = p.state.settings;
    if (value < 0) {
        if (p.desktop.confirmPopup("Set End of Coupon",
                                   "Please ensure the Probe is connected to the Coupon before "
                                   "continuting.\n\nDo you want to continue?") != 1)
            return 1;
        // An open end that is not past the coupon start is not this coupon's end: the end stays.
        const std::optional<double> end = searchOpen(p);
        if (!end || *end < s.couponStart + minimumCouponWidth(p.state.settings)) {
            writeMessage(p, kNoCouponEnd, "No open coupon end found past the coupon start. Coupon end not changed.",
                         kMessageLog);
            return 1;
        }
        setCouponEnd(p.ui, p.state.settings, *end);
        reportSet(p, "Coupon end", getCouponEnd(p.ui));
    } else {
        // The default end may lie before a start the operator moved: the coupon keeps at least
        // its minimum length.
        setCouponEnd(p.ui, p.state.settings, s.couponEndDefault);
        fitCoupon(p);
    }
    return 1;
}

}  // namespace kelvaro
