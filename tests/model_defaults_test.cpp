// The panel's defaults for each model.
#include <gtest/gtest.h>

#include "program/accessors.h"
#include "program/model_defaults.h"
#include "program/program.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

// Checks that scaleRiseTime picks its defaults from the channel count and writes them both to the
// settings and to the panel. Each row sets the count and a zero offset on a new Program, makes the
// call, then compares the two sides and the channel menu's label. A count of 0 gets the same
// values as 4 channels.
TEST(ScaleRiseTime, PerModelDefaults)
{
    struct Case {
        int channels;
        int filterWidth;
        double xStart, xEnd, couponStart, couponEnd, minCouponWidth;
        const char* ch2Label;
    };
    const Case cases[] = {
        {2, 35, 40, 80, 45, 57, 2.0, "Single-ended CH1-"},
        {4, 200, 110, 150, 132, 144, 4.0, "Single-ended CH2+"},
        {0, 200, 110, 150, 132, 144, 4.0, "Single-ended CH2+"},   // model unknown
    };
    for (const Case& c : cases) {
        // Built anew for each row, so no value can pass because an earlier row left it there.
        test::RecordingLink link;
        ManualClock clock;
        Program p(link, clock);
        test::loadPanels(p);
        p.instrument.cal.channels = c.channels;
        // A zero other than 0 tells stored from shown positions: with 2 channels xStart is stored
        // as 40 and shown as 35.
        p.state.settings.xZero = 5.0;
        EXPECT_EQ(scaleRiseTime(p.ui, p.state.settings, p.instrument.cal.channels), 1);
        const SettingsState& s = p.state.settings;
        EXPECT_EQ(s.filterWidth, c.filterWidth);
        EXPECT_EQ(getFilterWidth(p.ui), c.filterWidth);
        EXPECT_EQ(s.xStart, c.xStart);
        EXPECT_EQ(s.xEnd, c.xEnd);
        EXPECT_EQ(s.couponStart, c.couponStart);
        EXPECT_EQ(s.couponEnd, c.couponEnd);
        EXPECT_EQ(s.xStartDefault, c.xStart);
        EXPECT_EQ(s.couponEndDefault, c.couponEnd);
        // The panel shows them from the zero.
        EXPECT_EQ(getXStart(p.ui), c.xStart - 5.0);
        EXPECT_EQ(getCouponEnd(p.ui), c.couponEnd - 5.0);
        EXPECT_EQ(s.minCouponWidth[3], c.minCouponWidth);
        EXPECT_EQ(p.ui.menuItemName(MENUBAR_CHANNEL_CH2), c.ch2Label);
    }
}

}  // namespace
}  // namespace kelvaro
