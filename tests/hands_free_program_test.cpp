// Hands free on the simulated bench and the manual clock: the probe touching and lifting logs
// each touch once, through LOG's own path, in a defined session coupon after coupon and in a
// quick session once a serial is scanned; never a short, nothing once switched off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/hands_free.h"
#include "program/remote_control.h"
#include "program/session.h"
#include "program/startup.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

using test::lines;
using test::readFile;

constexpr double kStep = 0.25;   // s of the manual clock per back-to-back acquisition

struct HandsFreeTest : test::OperatedBench {
    SessionState& s = p.state.session;

    // The timer's back-to-back ticks, each followed by the GUI thread's turn, for `seconds`;
    // the clock's times at which a settled reading was taken to be logged.
    std::vector<double> run(double seconds)
    {
        std::vector<double> logged;
        for (double t = 0; t < seconds; t += kStep) {
            b.clock.advance(kStep);
            onAsyncTimer(p);
            // Logging waits on the clock for what it writes (the store's writer): the log's time
            // is when the GUI thread takes the settled reading.
            const double at = now();
            if (serveHandsFree(p) == 1) logged.push_back(at);
        }
        return logged;
    }
    double now() { return static_cast<double>(b.clock.nowMicros()) / 1e6; }
    // The probe touching and lifting at these times (s from now), in open air first.
    void contacts(const std::vector<double>& after)
    {
        std::vector<int64_t> at;
        for (double a : after) at.push_back(b.clock.nowMicros() + static_cast<int64_t>(a * 1e6));
        b.instrument.setFixture(sim::Fixture::ProbeTouchLift);
        b.instrument.setContactPlan(at.data(), static_cast<int>(at.size()), false);
    }
    void startBoard(int coupons)
    {
        p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
        p.ui.setText(SESSION, SESSION_ID, "LOT-7");
        p.ui.setText(SESSION, SESSION_BOARD, "BRD-1");
        for (int n = 0; n < coupons; ++n) {
            const int c = SESSION_COUPON1 + 6 * n;
            p.ui.setText(SESSION, c, "D" + std::to_string(n + 1));
            p.ui.setDouble(SESSION, c + 1, 100.0);
            p.ui.setDouble(SESSION, c + 2, 10.0);
            p.ui.setInt(SESSION, c + 3, 1);
        }
        p.ui.commit(SESSION, SESSION_START);
        ASSERT_EQ(s.active, SessionKind::Defined);
    }
    std::vector<std::string> log() const { return lines(readFile(p.workDir / s.logPath)); }
};

// Four touches over a four-coupon board, no key and no click: four lines in the coupons' order,
// each soon after its touch; a probe held on the last coupon for a minute logs once.
TEST_F(HandsFreeTest, FourTouchesLogAFourCouponBoardInOrder)
{
    startBoard(4);
    setHandsFree(p, true);
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_SESSION_HANDSFREE));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_HANDSFREE));
    const double start = now();
    contacts({1.0, 4.0, 6.0, 9.0, 11.0, 14.0, 16.0, 76.0});
    const std::vector<double> logged = run(78.0);
    ASSERT_EQ(logged.size(), 4u);
    const double touches[] = {1.0, 6.0, 11.0, 16.0};
    // Here an acquisition takes 0.35 s of the clock (the step and the wire's waits), and a coupon
    // picked recalibrates first (0.5 s more): the contact seen, two that agree, is within 1.5 s.
    for (size_t i = 0; i < 4; ++i) {
        const double after = logged[i] - start - touches[i];
        EXPECT_GT(after, 0.0) << i;
        EXPECT_LE(after, 1.5) << i;
    }
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 5u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_NE(lines[n + 1].find("\"D" + std::to_string(n + 1) + "\","), std::string::npos) << lines[n + 1];
        EXPECT_NE(lines[n + 1].find(",\"PASS\","), std::string::npos) << lines[n + 1];
    }
    EXPECT_EQ(s.readingCount, 4);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_HANDSFREE), "Hands free: waiting for contact");
}

// A quick session's touch waits for a serial: none logs while the serial is empty; a scan
// arms the next touch, which logs it; the next touch without a scan logs nothing. A bounce
// (contact lost for less than an acquisition) after a log neither logs again nor loses it.
TEST_F(HandsFreeTest, AQuickSessionLogsATouchOncePerScannedSerial)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    setHandsFree(p, true);
    contacts({1.0, 3.0});
    EXPECT_TRUE(run(4.0).empty());
    EXPECT_EQ(log().size(), 1u);

    scan("SN-1");
    EXPECT_EQ(log().size(), 1u);   // a scan alone logs nothing: Enter arms hands free, not LOG
    contacts({1.0, 2.0, 2.2, 4.0});   // a bounce at 2 s, shorter than an acquisition
    EXPECT_EQ(run(5.0).size(), 1u);
    contacts({1.0, 3.0});
    EXPECT_TRUE(run(4.0).empty());   // no serial scanned for this touch
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("\"SN-1\",")) << lines[1];
}

// A probe on a short never logs; switched off while settling, nothing is logged; switched on
// again, the touch starts afresh.
TEST_F(HandsFreeTest, AShortNeverLogsAndSwitchedOffNothingIsLogged)
{
    startBoard(2);
    setHandsFree(p, true);
    b.instrument.setFixture(sim::Fixture::ProbeOnShort);
    EXPECT_TRUE(run(5.0).empty());

    contacts({0.5, 30.0});
    b.clock.advance(0.6);
    onAsyncTimer(p);                 // contact: settling
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_HANDSFREE), "Hands free: settling");
    setHandsFree(p, false);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_HANDSFREE));
    run(3.0);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(s.readingCount, 0);
}

}  // namespace
}  // namespace kelvaro
