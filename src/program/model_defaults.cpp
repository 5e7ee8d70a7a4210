/*
 * Picks one of two sets of defaults by channel count, stores it in the settings, then passes the
 * stored values to the accessors that set the window and coupon.
 */
#include "program/model_defaults.h"

#include "program/accessors.h"
#include "program/state.h"

namespace kelvaro {

namespace {

struct ModelDefaults {
    int filterWidth;                       // ps
    double xStart, xEnd;                   // in
    double couponStart, couponEnd;         // in
};
// Each coupon range lies inside its window: 45 to 57 within 40 to 80, and 132 to 144 within 110 to
// 150.
constexpr ModelDefaults kTwoChannelDefaults{35, 40.0, 80.0, 45.0, 57.0};
constexpr ModelDefaults kLargerModelDefaults{200, 110.0, 150.0, 132.0, 144.0};
constexpr double kTwoChannelMinCouponWidth = 2.0;

}  // namespace

int scaleRiseTime(UiModel& ui, SettingsState& s, int channels)
{
    const bool twoChannel = channels == 2;
    const ModelDefaults& d = twoChannel ? kTwoChannelDefaults : kLargerModelDefaults;
    setFilterWidth(ui, s, d.filterWidth);
    s.xStartDefault = d.xStart;
    s.xEndDefault = d.xEnd;
    s.couponStartDefault = d.couponStart;
    s.couponEndDefault = d.couponEnd;
    // Other models leave both as they were, so a later call with 4 channels does not undo these.
    if (twoChannel) {
        s.minCouponWidth[3] = kTwoChannelMinCouponWidth;
        nameSecondChannel(ui, "Single-ended CH1-");
    }
    setXStart(ui, s, s.xStartDefault);
    setXEnd(ui, s, s.xEndDefault);
    setCouponStart(ui, s, s.couponStartDefault);
    setCouponEnd(ui, s, s.couponEndDefault);
    return 1;
}

}  // namespace kelvaro
