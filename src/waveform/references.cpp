/*
 * Finds where the probe or coupon ends and makes that distance the horizontal zero or the coupon's
 * end. A negative value asks both setters to measure: once the operator confirms, they acquire a
 * record and search it for the first open sample. A new zero also moves the coupon and re-applies
 * window and coupon limits.
 */
#include "waveform/references.h"

#include "core/program.h"
#include "settings/accessors.h"
#include "ui/panel_ids.h"
#include "waveform/acquisition.h"

namespace kelvaro {

namespace {

constexpr int kLastSearched = kRecordLength - 2;   // sample 1023 never counts
constexpr int kReflectionUnits = 3;                // any unit but Ohm gives reflection coefficients
constexpr Rgb kZeroTint = makeColor(233, 233, 113);

}  // namespace

int openIndex(const Record& rho)
{
    // The loop reads rho[i] before testing i, which stays in bounds because i stops at
    // kRecordLength - 1.
    int i = 0;
    while (rho[i] < kOpenThreshold && i <= kLastSearched) ++i;
    return i > kLastSearched ? -1 : i;
}

// Borrows xZero and yUnits for one acquisition, so that the distance counts from the calibrated
// origin and the threshold meets reflection coefficients. Both are restored, but wfm still holds
// the reflection data on return.
double findOpen(Program& p)
{
    SettingsState& s = p.state.settings;
    const double zero = s.xZero;
    const int units = s.yUnits;
    s.xZero = 0.0;
    s.yUnits = kReflectionUnits;
    acquire(p, 0);

    const int i = openIndex(p.state.wfm.wfmDataCombined[0]);
    // With no open found the result is 0.0, which setZero treats as having no zero.
    const double x = i < 0 ? 0.0 : p.state.wfm.wfmDataX[i];

    s.yUnits = units;
    s.xZero = zero;
    return x;
}

void showZeroHighlight(Program& p)
{
    const Rgb tint = p.state.settings.xZero > 0 ? kZeroTint : kWhite;
    for (int field : kZeroReferencedFields) p.ui.setTextBackground(PANEL, field, tint);
}

int setZero(Program& p, double value)
{
    SettingsState& s = p.state.settings;
    if (value < 0) {
        if (p.desktop.confirmPopup("Set End of Probe",
                                   "Please ensure the Probe is in open before setting a new horizontal "
                                   "reference point.\n\nDo you want to continue?") != 1)
            return 1;
        s.xZero = findOpen(p);
    } else {
        s.xZero = value;
    }

    // The coupon keeps its length; with a zero it starts at the probe end.
    const double width = s.couponEnd - s.couponStart;
    // A coupon from 5 to 11 with a zero at 2 becomes 2 to 8; width must be taken before
    // couponStart changes.
    if (s.xZero > 0) {
        s.couponStart = s.xZero;
        s.couponEnd = s.xZero + width;
    } else {
        s.couponEnd = s.couponStart + width;
    }

    // The window cannot go before the calibrated origin, the coupon not before the zero.
    p.ui.setNumericMinimum(PANEL, PANEL_XSTART, -s.xZero);
    p.ui.setNumericMinimum(PANEL, PANEL_XEND, -s.xZero);
    setXStart(p, s.xStart);
    setXEnd(p, s.xEnd);
    p.ui.setNumericMinimum(PANEL, PANEL_COUPONSTART, 0.0);
    p.ui.setNumericMinimum(PANEL, PANEL_COUPONEND, 0.0);
    setCouponStart(p, s.couponStart);
    setCouponEnd(p, s.couponEnd);
    showZeroHighlight(p);
    return 1;
}

// Zero or above selects couponEndDefault, whatever the amount; declining the question changes
// nothing.
int setCouponOpen(Program& p, double value)
{
    if (value < 0) {
        if (p.desktop.confirmPopup("Set End of Coupon",
                                   "Please ensure the Probe is connected to the Coupon before "
                                   "continuting.\n\nDo you want to continue?") != 1)
            return 1;
        setCouponEnd(p, findOpen(p));
    } else {
        setCouponEnd(p, p.state.settings.couponEndDefault);
    }
    return 1;
}

}  // namespace kelvaro
