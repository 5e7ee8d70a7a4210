// A fresh program starts with the catalogued initial values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "instrument/instrument.h"
#include "program/state.h"

namespace kelvaro {
namespace {

TEST(State, InitialValues)
{
    const auto s = std::make_unique<State>();
    const LinkState link;   // the instrument's own
    const CalState cal;

    // The first tick uses this request up: startup_test.cpp finds CalRequest::None after it.
    EXPECT_EQ(s->timer.calRequest, CalRequest::Silent);          // the first tick recalibrates silently
    EXPECT_EQ(s->timer.asyncAcqCount, 0);
    EXPECT_EQ(s->timer.timerLock, 0);

    EXPECT_EQ(link.ftdiopened, 0);
    EXPECT_EQ(link.stimulusPortCode, (std::array<unsigned char, 10>{7, 6, 5, 8, 9, 2, 1, 0, 3, 4}));
    EXPECT_EQ(link.samplerPortCode[4], 10);
    EXPECT_EQ(link.samplerPortCode[14], 0);
    EXPECT_EQ(link.samplerPortCode[19], 9);
    // These two are codes from the tables above: 5 is stimulusPortCode[2] and 10 is
    // samplerPortCode[4]. startup_test.cpp expects the same pair as the first port selection, so a
    // change here shows there too.
    EXPECT_EQ(link.stimulusPort, 5);
    EXPECT_EQ(link.samplerPort, 10);

    EXPECT_EQ(cal.channels, 0);
    EXPECT_STREQ(cal.model, "");
    // Exact comparison of doubles holds here because nothing has been computed: the same literal
    // gives the same value.
    EXPECT_EQ(cal.vamplCoax, 1000.0);
    EXPECT_EQ(cal.vamplTwinax, 1000.0);
    EXPECT_EQ(cal.calAdjustArr, (std::array<double, 4>{1.1, 1.275, 0.825, 1.0}));
    EXPECT_EQ(cal.calIdxAvgArr, (std::array<double, 4>{1.75, 2.05, 1.65, 2.15}));
    EXPECT_EQ(cal.edgeIdxArr, (std::array<int, 4>{205, 171, 205, 171}));

    // startup_test.cpp expects this same 2.3 after a start without user.ini.
    EXPECT_EQ(s->settings.dielK, 2.3);
    EXPECT_EQ(s->settings.xStart, 110.0);
    EXPECT_EQ(s->settings.xEnd, 150.0);
    EXPECT_EQ(s->settings.filterWidth, 200);
    EXPECT_EQ(s->settings.yUnits, 2);
    EXPECT_EQ(s->settings.xUnits, 3);
    EXPECT_EQ(s->settings.minWidth[3], 10.0);
    EXPECT_EQ(s->settings.minCouponWidth[3], 4.0);

    EXPECT_EQ(s->session.firstDefinitionsBrowse, 1);
    EXPECT_EQ(s->files.firstImagesBrowse, 1);
    EXPECT_EQ(s->files.firstDatalogsBrowse, 1);
    EXPECT_EQ(s->files.firstWaveformsBrowse, 1);
    EXPECT_EQ(s->files.firstSettingsBrowse, 1);
    // sizeof does not evaluate its operand, so no coupon is read. As a C string, 32 bytes hold at
    // most 31 characters and the terminator.
    EXPECT_EQ(sizeof s->session.definition.coupons[0].label, 32u);
    EXPECT_EQ(sizeof s->session.sessionDir, 260u);
}

}  // namespace
}  // namespace kelvaro
