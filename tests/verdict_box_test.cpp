// The verdict box at production pace, with the scripted desktop and the manual clock: a logged
// verdict holds until the next coupon's own reading is judged, a pick never shows the coupon
// under the probe judged against the next one's limits, the coupon is named above the verdict,
// a quick session lists what it logged, and a quick session after a defined one judges against
// the operator's own channel and limits, after a restart too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/log_request.h"
#include "program/settings_file.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using test::lines;
using test::readFile;

struct Coupon {
    const char* label;
    double spec, tolerance;
    int diff;
};

// The box as the operator reads it: the line above, the verdict, the figures.
struct Box {
    std::string name, verdict, mode;
    double reading;
};

Box boxOf(Program& p)
{
    return {p.ui.isVisible(PANEL, PANEL_VERDICTNAME) ? p.ui.getText(PANEL, PANEL_VERDICTNAME) : std::string(),
            p.ui.label(PANEL, PANEL_PASSFAIL), p.ui.getText(PANEL, PANEL_OHM2), p.ui.getDouble(PANEL, PANEL_IMPED)};
}

struct VerdictBoxTest : test::OperatedBench {
    SessionState& s = p.state.session;

    void SetUp() override
    {
        OperatedBench::SetUp();
        b.instrument.setFixture(sim::Fixture::Load100Differential);
        tick();
    }
    void limits(double lower, double upper)
    {
        p.ui.setDouble(PANEL, PANEL_LIMITMIN, lower);
        p.ui.setDouble(PANEL, PANEL_LIMITMAX, upper);
        p.ui.commit(PANEL, PANEL_LIMITMAX);
        tick();
    }
    void startDefined(const std::vector<Coupon>& coupons)
    {
        p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
        p.ui.setText(SESSION, SESSION_ID, "LOT42");
        p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
        for (size_t n = 0; n < coupons.size(); ++n) {
            const int row = SESSION_COUPON1 + 6 * static_cast<int>(n);
            p.ui.setText(SESSION, row, coupons[n].label);
            p.ui.setDouble(SESSION, row + 1, coupons[n].spec);
            p.ui.setDouble(SESSION, row + 2, coupons[n].tolerance);
            p.ui.setInt(SESSION, row + 3, coupons[n].diff);
        }
        p.ui.commit(SESSION, SESSION_START);
        ASSERT_EQ(s.active, SessionKind::Defined);
    }
    // LOG (F9, Enter in the serial): the next tick's reading is logged.
    void log()
    {
        p.ui.commit(PANEL, PANEL_LOGDATA);
        tick();
        serveLogRequest(p);
        ASSERT_FALSE(s.logWait.pending);
    }
    std::vector<std::string> logLines() const { return lines(readFile(p.workDir / s.logPath)); }
};

// F9 on DIFF90 (the 100 Ohm load fails 85.5-94.5) moves on to DIFF100, which the reading still
// on display would pass: the box holds DIFF90's FAIL as logged, with its figures, and says what
// comes next, until DIFF100's own reading is judged.
TEST_F(VerdictBoxTest, TheLoggedVerdictHoldsUntilTheNextCouponsOwnReadingIsJudged)
{
    startDefined({{"DIFF90", 90, 5, 1}, {"DIFF100", 100, 10, 1}});
    Box box = boxOf(p);
    EXPECT_EQ(box.verdict, " MEASURING ");   // nothing judged of coupon 1 yet
    EXPECT_EQ(box.name, "Next: DIFF90, place the probe");
    tick();
    box = boxOf(p);
    EXPECT_EQ(box.verdict, " FAIL ");
    EXPECT_EQ(box.name, "DIFF90");

    log();
    const std::vector<std::string> logged = logLines();
    ASSERT_EQ(logged.size(), 2u);
    ASSERT_NE(logged[1].find("\"DIFF90\","), std::string::npos) << logged[1];
    ASSERT_NE(logged[1].find("\"FAIL\","), std::string::npos) << logged[1];
    EXPECT_EQ(p.ui.listIndex(PANEL, PANEL_COUPONS), 1);   // DIFF100 picked, its limits in force
    EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 90.0);
    box = boxOf(p);
    EXPECT_EQ(box.verdict, "DIFF90 FAIL logged");
    EXPECT_EQ(box.name, "Next: DIFF100, place the probe");
    EXPECT_EQ(box.mode, "Differential");
    char figure[32];
    std::snprintf(figure, sizeof figure, ",%.3f,", box.reading);
    EXPECT_NE(logged[1].find(figure), std::string::npos) << logged[1] << " holds " << figure;

    tick();   // DIFF100's channel calibrated, its own reading judged
    box = boxOf(p);
    EXPECT_EQ(box.verdict, " PASS ");
    EXPECT_EQ(box.name, "DIFF100");
}

// A pick by hand: the coupon under the probe is not judged against the picked one's limits; the
// box keeps its reading, named, until the picked coupon's own is judged. A picked single-ended
// coupon does not say "Single-ended" under a differential reading.
TEST_F(VerdictBoxTest, APickNeverShowsTheLastCouponJudgedAgainstTheNextOnesLimits)
{
    startDefined({{"DIFF100", 100, 10, 1}, {"SE50", 50, 10, 0}});
    tick();
    ASSERT_EQ(boxOf(p).verdict, " PASS ");
    const double reading = boxOf(p).reading;

    p.ui.setListIndex(PANEL, PANEL_COUPONS, 1);
    p.ui.commit(PANEL, PANEL_COUPONS);
    ASSERT_EQ(checkedChannel(p.ui), kChanCh1);
    Box box = boxOf(p);
    EXPECT_EQ(box.verdict, "DIFF100 PASS");
    EXPECT_EQ(box.name, "Next: SE50, place the probe");
    EXPECT_EQ(box.mode, "Differential");
    EXPECT_DOUBLE_EQ(box.reading, reading);

    b.instrument.setFixture(sim::Fixture::Load50SingleEnded);
    tick();
    box = boxOf(p);
    EXPECT_EQ(box.verdict, " PASS ");
    EXPECT_EQ(box.name, "SE50");
    EXPECT_EQ(box.mode, "Single-ended");
}

// A quick session: each scan logged holds its verdict under its serial until the next reading;
// the serials logged are listed newest first with their verdicts and counted.
TEST_F(VerdictBoxTest, AQuickSessionListsAndCountsItsLoggedSerials)
{
    limits(95, 105);
    b.clock.setDateTime({2026, 12, 14, 9, 10, 0});
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    EXPECT_EQ(boxOf(p).name, "DIFF 95-105 \u03A9");
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_SERIALS));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_COUPONS));

    const char* serials[] = {"SN-1", "SN-2", "SN-3"};
    for (const char* serial : serials) {
        if (std::string(serial) == "SN-2") limits(10, 20);   // fails these
        if (std::string(serial) == "SN-3") limits(95, 105);
        p.ui.setText(PANEL, PANEL_SERIAL, serial);
        log();
        const bool pass = std::string(serial) != "SN-2";
        EXPECT_EQ(boxOf(p).verdict, std::string(serial) + (pass ? " PASS" : " FAIL") + " logged");
        EXPECT_EQ(boxOf(p).name, "Next: scan the next serial");
    }
    ASSERT_EQ(p.ui.listCount(PANEL, PANEL_SERIALS), 3);
    const char* notes[] = {"PASS", "FAIL", "PASS"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.ui.listLabel(PANEL, PANEL_SERIALS, i), serials[2 - i]);
        EXPECT_EQ(p.ui.listNote(PANEL, PANEL_SERIALS, i), notes[2 - i]);
    }
    EXPECT_EQ(p.ui.label(PANEL, PANEL_SERIALS), "Logged: 3, 1 failed");
    tick();
    EXPECT_EQ(boxOf(p).verdict, " PASS ");
    EXPECT_EQ(boxOf(p).name, "DIFF 95-105 \u03A9");

    b.desktop.confirmAnswers = {1};
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_SERIALS));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_VERDICTNAME));
}

// The operator's 95-105 Ohm differential setup, then a board whose last coupon is SE50 (CH1,
// 45-55): its close puts the operator's setup back, so that a QUICK LOG, at once or after a
// restart, judges 100 Ohm differential coupons against it and says so at its start.
TEST_F(VerdictBoxTest, AQuickSessionAfterADefinedOneJudgesAgainstTheOperatorsSetup)
{
    limits(95, 105);
    startDefined({{"SE50", 50, 10, 0}});
    ASSERT_EQ(checkedChannel(p.ui), kChanCh1);
    tick();
    log();
    b.desktop.confirmAnswers = {1};
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    ASSERT_EQ(s.active, SessionKind::None);
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 95.0);
    EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 105.0);
    tick();
    EXPECT_EQ(boxOf(p).verdict, " PASS ");

    // Exit writes "user.ini"; the next start reads it.
    ASSERT_EQ(saveSettings(p, 1), 1);
    test::ProgramBench next;
    next.instrument.setFixture(sim::Fixture::Load100Differential);
    Program& q = next.start();
    ASSERT_EQ(next.result, 1);
    registerCallbacks(q);
    startAcqTimer(q, AsyncTimer::Mode::Manual);
    const auto nextTick = [&] {
        next.clock.advance(1.0);
        onAsyncTimer(q);
    };
    nextTick();
    next.clock.setDateTime({2026, 12, 14, 9, 20, 0});
    q.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(q.state.session.active, SessionKind::Quick);
    EXPECT_NE(next.log().find("> Quick session judged on Differential, limits 95.000 - 105.000 Ohm.\n"),
              std::string::npos)
        << next.log();
    for (const char* serial : {"SN-0001", "SN-0002"}) {
        q.ui.setText(PANEL, PANEL_SERIAL, serial);
        q.ui.commit(PANEL, PANEL_LOGDATA);
        nextTick();
        serveLogRequest(q);
    }
    const std::vector<std::string> quick = lines(readFile(q.workDir / q.state.session.logPath));
    ASSERT_EQ(quick.size(), 3u);
    for (size_t n = 1; n < quick.size(); ++n) {
        EXPECT_NE(quick[n].find("\"PASS\","), std::string::npos) << quick[n];
        EXPECT_NE(quick[n].find(",95.000,105.000,1,"), std::string::npos) << quick[n];
    }
    q.timer.stop();
}

}  // namespace
}  // namespace kelvaro
