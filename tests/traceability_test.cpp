// The bench's traceability in the running program, on the simulated bench: Verify on Standard
// (passing on the reference loads, failing on an open probe), the status line and its colours on
// the manual clock, CAL:STAT?, LOG's lockout on every path, and the records each reading names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/quoted_text.h"
#include "files/supervisor_file.h"
#include "program/log_request.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/preferences.h"
#include "program/remote_control.h"
#include "program/startup.h"
#include "program/traceability.h"
#include "program/verification.h"
#include "sim_bench.h"
#include "store/results_store.h"

namespace kelvaro {
namespace {

using sim::Fixture;

constexpr int64_t kHour = 3600;

void writeText(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
constexpr Rgb kAmber = makeColor(255, 191, 0);
constexpr Rgb kRed = makeColor(200, 30, 30);

struct TraceBench : test::OperatedBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        test::OperatedBench::SetUp();
        start = unixSeconds(b.clock.localDateTime());
        p.state.prefs.trace.repeats = 3;
        p.trace.supervisorsPath = std::filesystem::current_path() / "etc" / "supervisors";
        p.trace.supervisorsOwner = getuid();
    }
    void TearDown() override
    {
        remote.shutDown();
        test::OperatedBench::TearDown();
    }

    void setLockout(bool on)
    {
        p.state.prefs.trace.lockout = on;
        p.trace.status.setPreferences(p.state.prefs.trace.due());
    }
    void at(int64_t unix) { b.clock.setDateTime(localDateTimeAt(unix, b.clock.localDateTime().utcOffsetMinutes)); }

    // Calibration > Verify on Standard, the operator putting each probe where `onDiff` and
    // `onSe` say when asked to connect it.
    void verify(Fixture onDiff, Fixture onSe)
    {
        b.desktop.onConfirm = [this, onDiff, onSe](const std::string& title) {
            if (title.starts_with("Step 1 of 2")) b.instrument.setFixture(onDiff);
            if (title.starts_with("Step 2 of 2")) b.instrument.setFixture(onSe);
        };
        p.ui.menuSelected(MENUBAR_CAL_VERIFY);
        b.desktop.onConfirm = nullptr;
        b.instrument.setFixture(Fixture::CouponDifferential);
    }

    std::string ask(const std::string& line)
    {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        for (int n = 0; !answer && n < 4; ++n) {
            remote.serve();
            if (!answer) tick();
        }
        return answer.value_or("<no answer>");
    }

    std::vector<StoredVerification> storedVerifications()
    {
        EXPECT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
        std::vector<StoredVerification> out;
        std::string error;
        for (const char* channel : {"DIFF", "CH1"})
            if (auto v = p.results.store->lastVerificationOn(channel, &error)) out.push_back(*v);
        return out;
    }
    std::vector<ReadingRow> storedReadings()
    {
        EXPECT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
        std::string error;
        return p.results.store->readings({}, &error);
    }

    // A serial typed and LOG clicked in the quick session, served once its reading is there.
    void logSerial(const std::string& serial)
    {
        p.ui.setText(PANEL, PANEL_SERIAL, serial);
        p.ui.commit(PANEL, PANEL_LOGDATA);
        for (int n = 0; n < 3 && p.state.session.logWait.pending; ++n) {
            tick();
            serveLogRequest(p);
        }
    }

    std::string statusLine() const { return p.ui.getText(PANEL, PANEL_TRACESTATUS); }
    Rgb statusBackground() const { return p.ui.textBackground(PANEL, PANEL_TRACESTATUS); }

    int64_t start = 0;
};

// On the loads both standards pass; on an open probe the differential one fails and the popup
// says the probe measured no standard. Each standard is one record with its figures, the
// channel in use comes back, and the status line says what was found.
TEST_F(TraceBench, VerificationPassesOnTheLoadsAndFailsOnTheOpenProbe)
{
    struct Case {
        Fixture diff, se;
        bool passed;
        const char* popup;
        const char* diffOutcome;
    };
    const Case cases[] = {
        {Fixture::Load100Differential, Fixture::Load50SingleEnded, true, "Verification passed", "PASS"},
        {Fixture::ProbeOpen, Fixture::Load50SingleEnded, false, "Verification FAILED", "FAIL"},
    };
    setChan(p, kChanCh2);
    p.state.prefs.operatorBadge = "OP-7";   // the records name who verified
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        b.desktop.asked.clear();
        verify(c.diff, c.se);

        const auto messages = b.desktop.askedOf(ScriptedDesktop::Kind::Message);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, c.popup);
        EXPECT_EQ(messages[0].text.find("NO CONTACT") != std::string::npos, !c.passed) << messages[0].text;
        EXPECT_EQ(checkedChannel(p.ui), kChanCh2);

        const std::vector<StoredVerification> v = storedVerifications();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].standardName, "100 Ohm differential load");
        EXPECT_EQ(v[0].outcome, c.diffOutcome);
        EXPECT_EQ(v[1].standardName, "50 Ohm single-ended load");
        EXPECT_EQ(v[1].outcome, "PASS");
        EXPECT_NEAR(v[1].mean, 50.0, 0.5);
        EXPECT_NEAR(v[1].deviation, v[1].mean - 50.0, 1e-9);
        for (const StoredVerification& r : v) {
            EXPECT_EQ(r.operatorBadge, "OP-7");
            EXPECT_EQ(r.repeats, 3);
            EXPECT_TRUE(r.sd.has_value());
            EXPECT_FALSE(r.cg.has_value());   // fewer than 25 repeats
            EXPECT_EQ(r.tolerance, 0.5);
        }
        if (c.passed) {
            EXPECT_NEAR(v[0].mean, 100.0, 0.5);
        }
        EXPECT_EQ(statusLine().starts_with(c.passed ? "Verified " : "Verification FAILED "), true) << statusLine();
        EXPECT_EQ(statusBackground(), c.passed ? kWhite : kRed);
        EXPECT_EQ(p.trace.status.status().verification, c.passed ? DueColour::Plain : DueColour::Red);
    }
}

// With 25 repeats the records carry Cg and Cgk against the coupons' tolerance T; Cancel at a step
// keeps the verification in force and records nothing.
TEST_F(TraceBench, TwentyFiveRepeatsGiveCgAndCancelKeepsWhatWasInForce)
{
    p.state.prefs.trace.repeats = 25;
    p.state.prefs.trace.couponTolerance = 10.0;
    verify(Fixture::Load100Differential, Fixture::Load50SingleEnded);
    const std::vector<StoredVerification> v = storedVerifications();
    ASSERT_EQ(v.size(), 2u);
    for (const StoredVerification& r : v) {
        EXPECT_EQ(r.repeats, 25);
        EXPECT_EQ(r.couponTolerance, 10.0);
        ASSERT_TRUE(r.cg && r.cgk && r.sd);
        EXPECT_NEAR(*r.cg, 0.2 * 10.0 / (6 * *r.sd), 1e-9);
        EXPECT_NEAR(*r.cgk, (0.1 * 10.0 - std::abs(r.deviation)) / (3 * *r.sd), 1e-9);
    }
    const std::string line = statusLine();

    at(start + kHour);
    b.desktop.confirmAnswers = {1, 0};   // begins, then No at the first standard
    b.desktop.asked.clear();
    verify(Fixture::ProbeOpen, Fixture::ProbeOpen);
    EXPECT_TRUE(b.desktop.askedOf(ScriptedDesktop::Kind::Message).empty());
    EXPECT_EQ(storedVerifications()[0].uuid, v[0].uuid);
    EXPECT_EQ(statusLine(), line);
    EXPECT_NE(b.log().find("> Verification cancelled. The verification in force stays."), std::string::npos);
}

// The status line on the manual clock: plain while the verification is far from due, amber within
// a quarter of its day, red once overdue, and red at once after a probe or cable change.
TEST_F(TraceBench, StatusLineTurnsAmberThenRedAsTheVerificationFallsDue)
{
    verify(Fixture::Load100Differential, Fixture::Load50SingleEnded);
    struct Step {
        int64_t after;
        Rgb background;
        const char* says;
    };
    const Step steps[] = {
        {1 * kHour, kWhite, ", due "},
        {19 * kHour, kAmber, ", due "},
        {25 * kHour, kRed, ", overdue since "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.after / kHour);
        at(start + s.after);
        tick();
        EXPECT_EQ(statusBackground(), s.background);
        EXPECT_NE(statusLine().find(s.says), std::string::npos) << statusLine();
        // Said again by a tick that finds nothing changed: the panel is not touched.
        const uint64_t revision = p.ui.revision();
        showTraceStatus(p);
        EXPECT_EQ(p.ui.revision(), revision);
    }

    verify(Fixture::Load100Differential, Fixture::Load50SingleEnded);
    EXPECT_EQ(statusBackground(), kWhite);
    at(start + 26 * kHour);
    p.ui.menuSelected(MENUBAR_CAL_PROBECHANGED);
    EXPECT_EQ(statusBackground(), kRed);
    EXPECT_NE(statusLine().find("probe or cable changed"), std::string::npos) << statusLine();
}

// CAL:STAT? answers the status line as JSON, with the ids of the records in force.
TEST_F(TraceBench, CalStatAnswersTheStatusLine)
{
    const std::string before = ask("CAL:STAT?");
    EXPECT_NE(before.find("\"colour\":\"red\",\"verification\":\"red\",\"calibration\":\"plain\""), std::string::npos)
        << before;
    EXPECT_NE(before.find("\"verification_id\":null"), std::string::npos) << before;
    EXPECT_EQ(before.find("\"text\":" + jsonQuoted(statusLine())), 1u) << before;

    verify(Fixture::Load100Differential, Fixture::Load50SingleEnded);
    const std::string after = ask("cal:status?");
    EXPECT_NE(after.find("\"colour\":\"plain\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"verification_id\":\"" + storedVerifications()[0].uuid + "\""), std::string::npos) << after;
    EXPECT_EQ(ask("CAL:STAT"), "ERR -113 Undefined header");
}

// With the lockout on and no verification passed, LOG is refused on every path (the button, its
// key, the socket) with message 2120 saying what to do; once a verification passes, the reading
// is logged and names the verification and calibration in force.
TEST_F(TraceBench, LockoutRefusesLogOnEveryPathUntilAVerificationPasses)
{
    setLockout(true);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-1");
    tick();
    const std::string refusal =
        "LOG refused: the bench has not been verified on a standard. Verify the bench on its standard "
        "(Calibration > Verify on Standard), or ask a supervisor to allow readings.";
    const auto paths = {+[](TraceBench& t) { t.p.ui.commit(PANEL, PANEL_LOGDATA); },
                        +[](TraceBench& t) { t.p.ui.menuSelected(MENUBAR_SESSION_LOG); },
                        +[](TraceBench& t) { t.p.ui.enter(PANEL, PANEL_SERIAL); }};
    for (const auto& path : paths) {
        const std::string log = b.log();
        path(*this);
        tick();
        serveLogRequest(p);
        EXPECT_EQ(p.state.session.readingCount, 0);
        EXPECT_NE(b.log().substr(log.size()).find(refusal), std::string::npos) << b.log().substr(log.size());
    }
    EXPECT_EQ(ask("LOG"), "ERR 2120 " + refusal);
    EXPECT_EQ(p.state.session.readingCount, 0);
    // Refused before the serial is looked at; the window offered the override, which no
    // supervisors' file makes possible.
    for (const auto& asked : b.desktop.askedOf(ScriptedDesktop::Kind::Confirm)) EXPECT_EQ(asked.title, "LOG refused");
    const auto impossible = b.desktop.askedOf(ScriptedDesktop::Kind::Message);
    ASSERT_EQ(impossible.size(), 3u);
    EXPECT_TRUE(impossible[0].text.starts_with("No supervisor can allow readings on this bench: overrides are impossible"))
        << impossible[0].text;

    // A failed verification keeps it locked, saying so.
    verify(Fixture::ProbeOpen, Fixture::Load50SingleEnded);
    EXPECT_TRUE(ask("LOG").starts_with("ERR 2120 LOG refused: the verification of "));
    EXPECT_EQ(statusLine().ends_with("  |  LOG locked"), true) << statusLine();

    verify(Fixture::Load100Differential, Fixture::Load50SingleEnded);
    const std::vector<StoredVerification> v = storedVerifications();
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-2");
    EXPECT_NE(ask("LOG").find("SN-2"), std::string::npos);
    ASSERT_EQ(p.state.session.readingCount, 1);
    const std::vector<ReadingRow> rows = storedReadings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reading.verificationId, v[0].uuid);   // a differential reading: the differential standard's
    std::string error;
    const std::optional<StoredCalibration> cal = p.results.store->lastCalibration("internal", &error);
    ASSERT_TRUE(cal);
    EXPECT_EQ(rows[0].reading.calibrationId, cal->uuid);
}

// A supervisor's override allows exactly its number of readings, each counted in its record;
// the PIN is nowhere: not in the message log, the store or what the desktop was asked.
TEST_F(TraceBench, AnOverrideAllowsExactlyItsReadingsAndKeepsNoPin)
{
    std::string error;
    const std::optional<std::string> hash = hashPin("246810", &error);
    ASSERT_TRUE(hash) << error;
    ASSERT_TRUE(writeSupervisorFile(p.trace.supervisorsPath, {{{"SUP-1", *hash}}}, getuid(), &error)) << error;
    setLockout(true);
    p.state.prefs.operatorBadge = "OP-7";
    p.ui.commit(PANEL, PANEL_QUICKSESSION);

    b.desktop.textAnswers = {"SUP-1", "2", "Standard away for calibration"};
    b.desktop.secretAnswers = {"246810"};
    for (int n = 1; n <= 2; ++n) {
        logSerial("SN-" + std::to_string(n));
        EXPECT_EQ(p.state.session.readingCount, n);
        EXPECT_NE(statusLine().find(n == 1 ? "Supervisor override: 1 reading left" : "LOG locked"), std::string::npos)
            << statusLine();
    }
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Secret).size(), 1u);
    b.desktop.confirmAnswers = {0};   // the third: refused, and no supervisor asked this time
    logSerial("SN-3");
    EXPECT_EQ(p.state.session.readingCount, 2);

    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    const auto overrides = p.results.store->pending(100, &error).overrides;
    ASSERT_EQ(overrides.size(), 1u);
    const StoredOverride& o = overrides[0].second;
    EXPECT_EQ(o.badge, "SUP-1");
    EXPECT_EQ(o.operatorBadge, "OP-7");
    EXPECT_EQ(o.reason, "Standard away for calibration");
    EXPECT_EQ(o.readingsAllowed, 2);
    EXPECT_EQ(o.readingsUsed, 2);

    EXPECT_EQ(b.log().find("246810"), std::string::npos);
    for (const auto& asked : b.desktop.asked) EXPECT_EQ(asked.text.find("246810"), std::string::npos);
    for (const char* file : {"results.sqlite", "results.sqlite-wal"})
        EXPECT_EQ(test::readFile(file).find("246810"), std::string::npos) << file;
}

// A wrong PIN, an unknown badge or no supervisors' file allows nothing: LOG stays refused.
TEST_F(TraceBench, AWrongPinOrNoSupervisorFileAllowsNothing)
{
    std::string error;
    const std::optional<std::string> hash = hashPin("246810", &error);
    ASSERT_TRUE(hash) << error;
    setLockout(true);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    const struct {
        bool file;
        const char* badge;
        const char* pin;
        const char* says;
    } cases[] = {
        {true, "SUP-1", "135790", "The badge or the PIN is wrong: no reading is allowed."},
        {true, "SUP-9", "246810", "The badge or the PIN is wrong: no reading is allowed."},
        {false, "SUP-1", "246810", "No supervisor can allow readings on this bench: overrides are impossible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge);
        std::filesystem::remove(p.trace.supervisorsPath);
        if (c.file) {
            ASSERT_TRUE(writeSupervisorFile(p.trace.supervisorsPath, {{{"SUP-1", *hash}}}, getuid(), &error));
        }
        b.desktop.asked.clear();
        b.desktop.textAnswers = {c.badge, "5", "Try"};
        b.desktop.secretAnswers = {c.pin};
        logSerial("SN-1");
        EXPECT_EQ(p.state.session.readingCount, 0);
        const auto said = b.desktop.askedOf(ScriptedDesktop::Kind::Message);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].text.starts_with(c.says)) << said[0].text;
        EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Secret).size(), c.file ? 1u : 0u);
        EXPECT_TRUE(p.trace.status.locked());
    }
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    EXPECT_TRUE(p.results.store->pending(100, &error).overrides.empty());
}

// Off (the default), nothing is refused: a bench never verified logs, its reading naming no
// verification.
TEST_F(TraceBench, WithTheLockoutOffAnUnverifiedBenchLogs)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-1");
    EXPECT_NE(ask("LOG").find("SN-1"), std::string::npos);
    const std::vector<ReadingRow> rows = storedReadings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].reading.verificationId.has_value());
    EXPECT_TRUE(rows[0].reading.calibrationId.has_value());
}

// The preferences file names the intervals, the lockout and the standards; a bad value refuses
// the file, saying which line and what it must be.
TEST_F(TraceBench, PreferencesNameTheIntervalsTheLockoutAndTheStandards)
{
    writeText("kelvaro.ini",
                    "calibration_interval = 180\nverification_interval = 8\nverification_lockout = on\n"
                    "standard_diff_name = Air line AL-100\nstandard_diff_certificate = C-2026-17\n"
                    "standard_diff_value = 100.12 Ohm\nstandard_diff_tolerance = 0.3\nstandard_se_value = 49.95\n"
                    "verification_repeats = 30\ncoupon_tolerance = 10\n");
    ASSERT_EQ(loadPreferences(p), 1);
    const TracePreferences& t = p.state.prefs.trace;
    EXPECT_EQ(t.calibrationDays, 180);
    EXPECT_EQ(t.verificationHours, 8.0);
    EXPECT_EQ(t.differential.name, "Air line AL-100");
    EXPECT_EQ(t.differential.certificate, "C-2026-17");
    EXPECT_EQ(t.differential.nominal, 100.12);
    EXPECT_EQ(t.differential.tolerance, 0.3);
    EXPECT_EQ(t.singleEnded.nominal, 49.95);
    EXPECT_EQ(t.singleEnded.tolerance, 0.5);
    EXPECT_EQ(t.repeats, 30);
    EXPECT_EQ(t.couponTolerance, 10.0);
    EXPECT_TRUE(p.trace.status.preferences().lockout);
    EXPECT_EQ(p.trace.status.preferences().verificationSeconds, 8 * kHour);

    const struct {
        const char* line;
        const char* says;
    } bad[] = {
        {"verification_repeats = 0", "line 1: verification_repeats must be a whole number from 1 to 100"},
        {"verification_lockout = maybe", "line 1: verification_lockout must be on or off"},
        {"standard_se_name = \"50\"", "line 1: standard_se_name must be a text of at most 80 bytes"},
        {"coupon_tolerance = -1", "line 1: coupon_tolerance must be limits or a number of Ohm above 0"},
    };
    for (const auto& c : bad) {
        writeText("kelvaro.ini", std::string(c.line) + "\n");
        const std::string log = b.log();
        EXPECT_EQ(loadPreferences(p), -1) << c.line;
        EXPECT_NE(b.log().substr(log.size()).find(c.says), std::string::npos) << b.log().substr(log.size());
    }
}

}  // namespace
}  // namespace kelvaro
