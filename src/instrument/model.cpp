#include "instrument/model.h"

#include <cstdio>
#include <iterator>

#include "program/program.h"
#include "instrument/cal_table.h"
#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "program/accessors.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

// In probe order: the pair and sampler only this model and the larger ones have.
struct ModelProbe {
    int pair, sampler;
    const char* model;
    int channels;
};
constexpr ModelProbe kModelProbes[] = {
    {2, 4, "Q2", 2}, {7, 14, "Q4", 4}, {1, 2, "Q8", 8}, {0, 0, "Q12", 12}, {3, 6, "Q16", 16}, {4, 8, "Q20", 20},
};

struct ModelDefaults {
    int filterWidth;                       // ps
    double xStart, xEnd;                   // in
    double couponStart, couponEnd;         // in
};
constexpr ModelDefaults kTwoChannelDefaults{35, 40.0, 80.0, 45.0, 57.0};
constexpr ModelDefaults kLargerModelDefaults{200, 110.0, 150.0, 132.0, 144.0};
constexpr double kTwoChannelMinCouponWidth = 2.0;

}  // namespace

int countChannels(Program& p)
{
    CalState& c = p.state.cal;
    for (size_t i = 0; i < std::size(kModelProbes); ++i) {
        const ModelProbe& probe = kModelProbes[i];
        selectChannel(p, probe.pair, probe.sampler);
        c.vamplCoax = 0.0;
        vertCal(p, kCoaxSet, 1, -1);
        // A later probe counts only when the one before it answered.
        if (c.vamplCoax <= 0.0 || (i > 0 && c.channels != kModelProbes[i - 1].channels)) break;
        c.channels = probe.channels;
        std::snprintf(c.model, sizeof c.model, "%s", probe.model);
    }
    return 1;
}

int scaleTimebase(Program& p)
{
    p.state.cal.calMode = 0;
    loadCalRow(p.state, p.state.cal.calMode);
    return 1;
}

int scaleRiseTime(Program& p)
{
    SettingsState& s = p.state.settings;
    const bool twoChannel = p.state.cal.channels == 2;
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
