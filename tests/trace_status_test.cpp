// When verification and external calibration fall due, the status line's colours, and the
// lockout of LOG with a supervisor's override, on the manual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "program/trace_status.h"

namespace kelvaro {
namespace {

constexpr int64_t kHour = 3600, kDay = 86400;
constexpr int kOffset = 60;                       // the bench is at UTC+01:00
constexpr int64_t kStart = 1797235507;            // 2026-12-14T09:05:07+01:00

class TraceStatusTest : public ::testing::Test {
protected:
    void at(int64_t unix) { clock.setDateTime(localDateTimeAt(unix, kOffset)); }
    TraceStatus make(bool lockout)
    {
        DuePreferences prefs;
        prefs.lockout = lockout;
        at(kStart);
        return TraceStatus(clock, prefs);
    }
    ManualClock clock;
};

TEST(TraceTime, LocalDateTimesAndUnixSecondsAgree)
{
    EXPECT_EQ(unixSeconds({2026, 12, 14, 9, 5, 7, 60}), kStart);
    EXPECT_EQ(unixSeconds({2024, 2, 29, 23, 59, 59, -300}), 1709269199);   // a leap day, west of UTC
    for (const int64_t t : {int64_t{0}, kStart, int64_t{1709269199}, kStart + 400 * kDay + 17})
        for (const int offset : {-300, 0, 60, 330}) EXPECT_EQ(unixSeconds(localDateTimeAt(t, offset)), t);
    const LocalDateTime t = localDateTimeAt(kStart, kOffset);
    EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20261214);
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 90507);
}

// A daily verification is amber in its last quarter (6 hours), red from its due time on; a
// yearly external calibration is amber its last day.
TEST_F(TraceStatusTest, DueSoonIsAmberAndOverdueRed)
{
    TraceStatus s = make(false);
    s.verified(kStart, true);
    s.calibrated(true, kStart);
    struct Case {
        int64_t after;
        DueColour verification, calibration;
        const char* text;
    };
    const Case cases[] = {
        {kHour, DueColour::Plain, DueColour::Plain,
         "Verified 2026-12-14 09:05, due 2026-12-15 09:05  |  External calibration 2026-12-14 09:05, due 2027-12-14 09:05"},
        {18 * kHour - 1, DueColour::Plain, DueColour::Plain, nullptr},
        {18 * kHour, DueColour::Amber, DueColour::Plain, nullptr},
        {24 * kHour - 1, DueColour::Amber, DueColour::Plain, nullptr},
        {24 * kHour, DueColour::Red, DueColour::Plain,
         "Verified 2026-12-14 09:05, overdue since 2026-12-15 09:05  |  External calibration 2026-12-14 09:05, due "
         "2027-12-14 09:05"},
        {364 * kDay - 1, DueColour::Red, DueColour::Plain, nullptr},
        {364 * kDay, DueColour::Red, DueColour::Amber, nullptr},
        {365 * kDay, DueColour::Red, DueColour::Red,
         "Verified 2026-12-14 09:05, overdue since 2026-12-15 09:05  |  External calibration 2026-12-14 09:05, overdue "
         "since 2027-12-14 09:05"},
    };
    for (const Case& c : cases) {
        at(kStart + c.after);
        const DueStatus st = s.status();
        EXPECT_EQ(st.verification, c.verification) << c.after;
        EXPECT_EQ(st.calibration, c.calibration) << c.after;
        EXPECT_EQ(st.colour, std::max(c.verification, c.calibration)) << c.after;
        if (c.text) {
            EXPECT_EQ(st.text, c.text) << c.after;
        }
        EXPECT_FALSE(st.locked);
        // The lockout is off: LOG goes on however late.
        EXPECT_TRUE(s.requestLog().allowed) << c.after;
    }

    // An internal calibration is never due; the intervals are preferences.
    s.calibrated(false, kStart + 365 * kDay);
    DuePreferences prefs = s.preferences();
    prefs.verificationSeconds = 400 * kDay;
    s.setPreferences(prefs);
    const DueStatus st = s.status();
    EXPECT_EQ(st.colour, DueColour::Plain);
    EXPECT_EQ(st.text, "Verified 2026-12-14 09:05, due 2028-01-18 09:05  |  Calibrated internally 2027-12-14 09:05");
}

TEST_F(TraceStatusTest, TheLockoutRefusesLogSayingWhatToDoUntilAVerificationPasses)
{
    const std::string whatToDo =
        " Verify the bench on its standard (Calibration > Verify on Standard), or ask a supervisor to allow readings.";
    TraceStatus s = make(true);
    struct Step {
        const char* name;
        std::function<void()> happen;
        bool allowed;
        std::string refusal;
    };
    const std::vector<Step> steps = {
        {"never verified", [] {}, false, "LOG refused: the bench has not been verified on a standard." + whatToDo},
        {"verified", [&] { s.verified(kStart, true); }, true, ""},
        {"due soon", [&] { at(kStart + 23 * kHour); }, true, ""},
        {"overdue", [&] { at(kStart + 24 * kHour); }, false,
         "LOG refused: the verification on a standard was due at 2026-12-15 09:05." + whatToDo},
        {"verified again, failing", [&] { s.verified(kStart + 25 * kHour, false); }, false,
         "LOG refused: the verification of 2026-12-15 10:05 FAILED." + whatToDo},
        {"verified again, passing", [&] { s.verified(kStart + 26 * kHour, true); }, true, ""},
        {"the probe changed", [&] { s.probeChanged(kStart + 26 * kHour + 60); }, false,
         "LOG refused: the probe or cable was changed at 2026-12-15 11:06, after the last verification." + whatToDo},
        {"verified after the change", [&] { s.verified(kStart + 27 * kHour, true); }, true, ""},
    };
    for (const Step& step : steps) {
        step.happen();
        const LogPermit permit = s.requestLog();
        EXPECT_EQ(permit.allowed, step.allowed) << step.name;
        EXPECT_EQ(permit.refusal, step.refusal) << step.name;
        EXPECT_FALSE(permit.overrideId) << step.name;
        const DueStatus st = s.status();
        EXPECT_EQ(st.locked, !step.allowed) << step.name;
        EXPECT_EQ(st.text.ends_with("  |  LOG locked"), !step.allowed) << step.name << ": " << st.text;
    }
    EXPECT_EQ(s.status().text, "Verified 2026-12-15 12:05, due 2026-12-16 12:05  |  Not calibrated");

    // The lockout turned off lets LOG go on at once.
    at(kStart + 60 * kDay);
    EXPECT_FALSE(s.requestLog().allowed);
    DuePreferences prefs = s.preferences();
    prefs.lockout = false;
    s.setPreferences(prefs);
    EXPECT_TRUE(s.requestLog().allowed);
    EXPECT_EQ(s.status().colour, DueColour::Red);
}

TEST_F(TraceStatusTest, AnOverrideAllowsExactlyItsReadings)
{
    TraceStatus s = make(true);
    s.verified(kStart - 2 * kDay, false);
    ASSERT_FALSE(s.requestLog().allowed);
    s.allowReadings("o-1", 3);
    EXPECT_EQ(s.status().overrideLeft, 3);
    EXPECT_FALSE(s.status().locked);
    EXPECT_TRUE(s.status().text.ends_with("  |  Supervisor override: 3 readings left")) << s.status().text;
    for (int used = 1; used <= 3; ++used) {
        const LogPermit permit = s.requestLog();
        ASSERT_TRUE(permit.allowed) << used;
        EXPECT_EQ(permit.overrideId, "o-1");
        EXPECT_EQ(permit.overrideUsed, used);
    }
    const LogPermit fourth = s.requestLog();
    EXPECT_FALSE(fourth.allowed);
    EXPECT_NE(fourth.refusal.find("FAILED"), std::string::npos);
    EXPECT_TRUE(s.status().locked);
    EXPECT_EQ(s.status().overrideLeft, 0);

    // A passing verification ends an override: when the next one falls due, none is left over.
    s.allowReadings("o-2", 5);
    ASSERT_TRUE(s.requestLog().allowed);
    s.verified(kStart, true);
    const LogPermit free = s.requestLog();
    EXPECT_TRUE(free.allowed);
    EXPECT_FALSE(free.overrideId);   // not counted: LOG was not locked
    at(kStart + 2 * kDay);
    EXPECT_FALSE(s.requestLog().allowed);
    EXPECT_EQ(s.status().overrideLeft, 0);
}

// What the status line depends on changes with every event and when the clock moves a colour
// or the lock, and only then: the tick makes the line again only for such a change. A check
// counts nothing; a reading given back is allowed again.
TEST_F(TraceStatusTest, TheKeyChangesOnlyWhenTheLineWouldAndACheckCountsNothing)
{
    TraceStatus s = make(true);
    const DueKey never = s.key();
    at(kStart + 3 * kHour);
    EXPECT_EQ(s.key(), never);                     // never verified: red whatever the hour
    EXPECT_TRUE(never.locked);
    s.verified(kStart + 3 * kHour, true);
    const DueKey verified = s.key();
    EXPECT_NE(verified, never);
    at(kStart + 20 * kHour);
    EXPECT_EQ(s.key(), verified);                  // still plain
    at(kStart + 21 * kHour);
    const DueKey amber = s.key();
    EXPECT_NE(amber, verified);
    EXPECT_EQ(amber.verification, DueColour::Amber);
    at(kStart + 27 * kHour);
    EXPECT_TRUE(s.key().locked);

    for (int n = 0; n < 3; ++n) EXPECT_FALSE(s.checkLog().allowed);
    s.allowReadings("o-1", 1);
    EXPECT_TRUE(s.checkLog().allowed);
    EXPECT_TRUE(s.checkLog().allowed);             // checked twice, still one reading left
    const DueKey allowed = s.key();
    const LogPermit permit = s.requestLog();
    ASSERT_TRUE(permit.allowed);
    EXPECT_NE(s.key(), allowed);
    EXPECT_TRUE(s.locked());
    s.giveBack(permit);                            // its files failed: not logged after all
    EXPECT_FALSE(s.locked());
    EXPECT_EQ(s.status().overrideLeft, 1);
    s.giveBack(LogPermit{});                       // a permit of no override gives nothing back
    EXPECT_EQ(s.status().overrideLeft, 1);
}

}  // namespace
}  // namespace kelvaro
