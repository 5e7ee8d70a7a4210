#include "program/model_defaults.h"

#include "program/accessors.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

struct ModelDefaults {
    int filterWidth;                       // ps
    double xStart, xEnd;                   // in
    double couponStart, couponEnd;         // in
};
constexpr ModelDefaults kTwoChannelDefaults{35, 40.0, 80.0, 45.0, 57.0};
constexpr ModelDefaults kLargerModelDefaults{200, 110.0, 150.0, 132.0, 144.0};
constexpr double kTwoChannelMinCouponWidth = 2.0;

}  // namespace

int scaleRiseTime(Program& p)
{
    SettingsState& s = p.state.settings;
    const bool twoChannel = p.instrument.cal.channels == 2;
    const ModelDefaults& d = twoChannel ? kTwoChannelDefaults : kLargerModelDefaults;
    setFilterWidth(p, d.filterWidth);
    s.xStartDefault = d.xStart;
    s.xEndDefault = d.xEnd;
    s.couponStartDefault = d.couponStart;
    s.couponEndDefault = d.couponEnd;
    if (twoChannel) {
        s.minCouponWidth[3] = kTwoChannelMinCouponWidth;
        p.ui.setMenuItemName(MENUBAR_CHANNEL_CH2, "Single-ended CH1-");
    }
    setXStart(p, s.xStartDefault);
    setXEnd(p, s.xEndDefault);
    setCouponStart(p, s.couponStartDefault);
    setCouponEnd(p, s.couponEndDefault);
    return 1;
}

}  // namespace kelvaro
