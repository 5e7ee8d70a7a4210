// Remote control on a started program with the scripted desktop and the simulated instrument:
// each command line and its answer, what the panel shows afterwards, sessions driven to their
// report, and commands held back while the GUI thread is inside the operator's work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/pdf_report.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/log_request.h"
#include "program/program.h"
#include "program/remote_control.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct RemoteTest : test::TickingBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        ASSERT_EQ(b.result, 1);
        registerCallbacks(p);
        startAcqTimer(p, AsyncTimer::Mode::Manual);
        tick();   // the first, silent recalibration
    }
    void TearDown() override
    {
        remote.shutDown();
        p.timer.stop();
    }

    // Sends a line and serves it, ticking as the timer would until it is answered.
    std::string ask(const std::string& line, int ticks = 3)
    {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        for (int n = 0; !answer; ++n) {
            remote.serve();
            // A report is answered once its thread has written it.
            remote.waitForReport();
            remote.serve();
            if (answer || n == ticks) break;
            tick();
        }
        return answer.value_or("<no answer>");
    }

    // The settings a command may change, as the panel shows them.
    std::string settings()
    {
        return ask("CONF:CHAN?") + ";" + ask("CONF:LIM?") + ";" + ask("CONF:WIN?") + ";" + ask("CONF:COUP?") + ";" +
               ask("CONF:DIEL?") + ";" + ask("CONF:AVG?") + ";" + ask("CONF:FILT?") + ";" + ask("CONF:AUTO?");
    }
};

struct Exchange {
    const char* line;
    const char* answer;
};

// Every setting and its query, in short and long form and either case, as the panel holds it.
TEST_F(RemoteTest, SettingsAreSetAsThePanelDoesAndReadBack)
{
    const Exchange script[] = {
        {"*IDN?", "RIR,Ezidozev Q4,simulated,Kelvaro v2.7.1"},
        {"CONF:LIM 45,55", "OK"},
        {"CONF:LIM?", "45.000,55.000"},
        {"CONF:LIM 0,0.0001", "OK"},   // kept a digit apart, as the settings file needs them
        {"CONF:LIM?", "0.000,0.001"},
        {"configure:limits 40.5 , 60", "OK"},
        {"conf:lim?", "40.500,60.000"},
        {"CONF:CHAN CH1", "OK"},
        {"CONF:CHAN?", "CH1"},
        {":conf:chan diff", "OK"},
        {"CONF:CHANNEL?", "DIFF"},
        {"CONF:WIN 95,125", "OK"},
        {"CONF:WIN?", "95.000,125.000"},
        {"CONF:COUP 101,111", "OK"},
        {"CONF:COUP?", "101.000,111.000"},
        {"CONF:DIEL 3.5", "OK"},
        {"CONF:DIEL?", "3.500"},
        {"CONF:AVG 4", "OK"},
        {"CONF:AVG?", "4"},
        {"CONF:FILT 300", "OK"},
        {"CONF:FILT?", "300"},
        {"CONF:FILT off", "OK"},
        {"CONF:FILT?", "OFF"},
        {"CONF:AUTO OFF", "OK"},
        {"CONF:AUTO?", "OFF"},
        {"SYST:ERR?", "0,\"No error\""},
    };
    for (const Exchange& e : script) EXPECT_EQ(ask(e.line), e.answer) << e.line;

    // The panel and the program-wide values the acquisition reads follow.
    EXPECT_EQ(p.ui.getDouble(PANEL, PANEL_LIMITMIN), 40.5);
    EXPECT_EQ(p.state.settings.dielK, 3.5);
    EXPECT_EQ(getAcqNum(p.ui), 4);
    EXPECT_EQ(p.ui.getInt(PANEL, PANEL_FILTER), 0);
    EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_FILTERWIDTH));
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_CHANNEL_DIFF));
    EXPECT_EQ(p.state.mask.zLower, 40.5);
    EXPECT_EQ(p.state.mask.zUpper, 60.0);

    // *RST is Reset Defaults, which leaves the averaging alone.
    EXPECT_EQ(ask("*RST"), "OK");
    EXPECT_EQ(ask("CONF:AUTO?"), "ON");
    EXPECT_EQ(ask("CONF:DIEL?"), "2.230");
    EXPECT_EQ(ask("CONF:AVG?"), "4");
    EXPECT_EQ(ask("CONF:LIM?"), "90.000,110.000");
}

// A bad line gets its error, changes nothing, and goes on the error queue, oldest first.
TEST_F(RemoteTest, ABadLineIsRefusedAndChangesNothing)
{
    const Exchange refused[] = {
        {"FOO", "ERR -113 Undefined header"},
        {"CONF:LIM:MAX 4", "ERR -113 Undefined header"},
        {"READ", "ERR -113 Undefined header"},
        {"ACQ?", "ERR -113 Undefined header"},
        {"CONF:LIM 45", "ERR -109 Missing parameter"},
        {"CONF:LIM 45,", "ERR -109 Missing parameter"},
        {"CONF:LIM 45,55,60", "ERR -108 Parameter not allowed"},
        {"CONF:LIM? 45", "ERR -108 Parameter not allowed"},
        {"ACQ now", "ERR -108 Parameter not allowed"},
        {"CONF:LIM x,55", "ERR -104 Data type error"},
        {"CONF:LIM nan,55", "ERR -104 Data type error"},
        {"CONF:LIM 1e999,55", "ERR -104 Data type error"},
        {"CONF:AVG 2.5", "ERR -104 Data type error"},
        {"CONF:LIM 45,300", "ERR -222 Data out of range"},
        {"CONF:LIM -1,55", "ERR -222 Data out of range"},
        {"CONF:AVG 33", "ERR -222 Data out of range"},
        {"CONF:AVG 0", "ERR -222 Data out of range"},
        {"CONF:DIEL 0.5", "ERR -222 Data out of range"},
        {"CONF:FILT 0", "ERR -222 Data out of range"},
        {"CONF:FILT 1001", "ERR -222 Data out of range"},
        {"CONF:WIN 0,500", "ERR -222 Data out of range"},
        {"CONF:CHAN CH3", "ERR -224 Illegal parameter value"},
        {"CONF:AUTO maybe", "ERR -224 Illegal parameter value"},
        {"CONF:AVG 4\x01", "ERR -101 Invalid character"},
        {"SESS:SERIAL \"unterminated", "ERR -102 Syntax error"},
        {"SESS:LOAD", "ERR -109 Missing parameter"},
        {"CAL:EXT", "ERR -200 Execution error: external calibration needs the operator to place the standards"},
        {"LOG", "ERR -221 Settings conflict: LOG is not available now"},
        {"SESS:SERIAL SN1", "ERR -221 Settings conflict: Serial / ID: is not available now"},
        {"SESS:START", "ERR -221 Settings conflict: the session panel is not up"},
        {"SESS:COUPON L1", "ERR -221 Settings conflict: Coupons: is not available now"},
        {"SESS:END", "ERR 2093 No active log session to close."},
    };
    const std::string before = settings();
    const std::string log = b.log();
    for (const Exchange& e : refused) EXPECT_EQ(ask(e.line), e.answer) << e.line;
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(b.log(), log);

    // The queue gives the first errors in order and then says so when it overflowed.
    EXPECT_EQ(ask("SYST:ERR?"), "-113,\"Undefined header\"");
    EXPECT_EQ(ask("SYST:ERR?"), "-113,\"Undefined header\"");
    for (int n = 0; n < 13; ++n) ask("SYST:ERR?");
    EXPECT_EQ(ask("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
}

// ACQ answers once an acquisition that began after it has completed: with automatic
// acquisition on and off, and an error when none comes.
TEST_F(RemoteTest, AcquireAnswersAfterTheNextAcquisition)
{
    for (const char* autoAcq : {"ON", "OFF"}) {
        ASSERT_EQ(ask(std::string("CONF:AUTO ") + autoAcq), "OK");
        tick();
        std::optional<std::string> answer;
        remote.submit("ACQ", [&](std::string a) { answer = std::move(a); });
        const long done = p.state.timer.acquisitionsDone.load();
        remote.serve();
        EXPECT_FALSE(answer) << autoAcq;
        const test::TickingBench::Seen seen = tick();
        EXPECT_TRUE(seen.acquired) << autoAcq;
        remote.serve();
        EXPECT_EQ(answer.value_or(""), "OK") << autoAcq;
        EXPECT_EQ(p.state.timer.acquisitionsDone.load(), done + 1);
    }

    std::optional<std::string> answer;
    remote.submit("ACQ", [&](std::string a) { answer = std::move(a); });
    remote.serve();
    b.clock.advance(RemoteControl::kAcquireTimeout + 1.0);   // no tick in all that time
    remote.serve();
    EXPECT_EQ(answer.value_or(""), "ERR -200 Execution error: no acquisition completed");
}

// SIM:FIX chooses the simulated bench's fixture as its window does, by the name of its button,
// and the next acquisition reads it; without a simulated bench both forms are refused.
TEST_F(RemoteTest, SimFixtureChoosesTheSimulatedBenchsFixture)
{
    const std::string refused = "ERR -200 Execution error: there is no simulated bench (kelvaro --simulate)";
    EXPECT_EQ(ask("SIM:FIX?"), refused);
    EXPECT_EQ(ask("SIM:FIX probe-short"), refused);
    EXPECT_EQ(b.instrument.fixture(), sim::Fixture::CouponDifferential);

    std::vector<sim::Fixture> shown;
    remote.setSimulatedBench(&b.instrument, [&](sim::Fixture f) { shown.push_back(f); });
    EXPECT_EQ(ask("SIM:FIX?"), "coupon-diff");
    EXPECT_EQ(ask("SIM:FIX probe-short"), "OK");
    EXPECT_EQ(b.instrument.fixture(), sim::Fixture::ProbeOnShort);
    EXPECT_EQ(ask("simulation:fixture?"), "probe-short");
    EXPECT_EQ(ask("sim:fix \"Coupon-Diff-Near-Limit\""), "OK");
    EXPECT_EQ(ask("SIM:FIX coupon-triangular"),
              "ERR -224 Illegal parameter value: no fixture coupon-triangular on the simulated bench");
    EXPECT_EQ(ask("SIM:FIX"), "ERR -109 Missing parameter");
    EXPECT_EQ(ask("SIM:FIX? probe-open"), "ERR -108 Parameter not allowed");
    EXPECT_EQ(b.instrument.fixture(), sim::Fixture::CouponDifferentialNearLimit);
    EXPECT_EQ(shown, (std::vector{sim::Fixture::ProbeOnShort, sim::Fixture::CouponDifferentialNearLimit}));
    for (const sim::Fixture f : sim::kAllFixtures) {
        EXPECT_EQ(ask(std::string("SIM:FIX ") + sim::fixtureName(f)), "OK");
        EXPECT_EQ(ask("SIM:FIX?"), sim::fixtureName(f));
    }

    // The probes on a ground read near 0 Ohm; on the coupon again, 100 Ohm.
    ASSERT_EQ(ask("SIM:FIX probe-short"), "OK");
    ASSERT_EQ(ask("ACQ"), "OK");
    EXPECT_LT(p.ui.getDouble(PANEL, PANEL_MAX), 1.0);
    ASSERT_EQ(ask("SIM:FIX coupon-diff"), "OK");
    ASSERT_EQ(ask("ACQ"), "OK");
    EXPECT_NEAR(p.ui.getDouble(PANEL, PANEL_IMPED), 100.0, 3.0);
}

// READ? gives the verdict and readings the panel shows; WFM? the 1024 points on display.
TEST_F(RemoteTest, ReadingAndWaveformAreWhatThePanelShows)
{
    ASSERT_EQ(ask("ACQ"), "OK");
    const std::string reading = ask("READ?");
    char verdict[8] = {};
    double average = 0, minimum = 0, maximum = 0, lower = 0, upper = 0;
    char channel[8] = {}, stamp[32] = {};
    ASSERT_EQ(std::sscanf(reading.c_str(),
                          "{\"verdict\":\"%4[A-Z]\",\"average\":%lf,\"minimum\":%lf,\"maximum\":%lf,\"lower\":%lf,"
                          "\"upper\":%lf,\"channel\":\"%4[A-Z]\",\"timestamp\":\"%31[^\"]\"}",
                          verdict, &average, &minimum, &maximum, &lower, &upper, channel, stamp),
              8)
        << reading;
    EXPECT_STREQ(verdict, p.state.mask.passMask ? "PASS" : "FAIL");
    EXPECT_STREQ(verdict, "PASS");   // the default coupon on the default limits
    EXPECT_NEAR(average, p.ui.getDouble(PANEL, PANEL_IMPED), 5e-4);
    EXPECT_NEAR(minimum, p.ui.getDouble(PANEL, PANEL_MIN), 5e-4);
    EXPECT_NEAR(maximum, p.ui.getDouble(PANEL, PANEL_MAX), 5e-4);
    EXPECT_EQ(lower, 90.0);
    EXPECT_EQ(upper, 110.0);
    EXPECT_STREQ(channel, "DIFF");
    EXPECT_STREQ(stamp, p.state.stamps.timestampLog);

    const std::string wfm = ask("WFM?");
    ASSERT_TRUE(wfm.starts_with("{\"x\":[") && wfm.ends_with("]}")) << wfm.substr(0, 40);
    const size_t yAt = wfm.find("],\"y\":[");
    ASSERT_NE(yAt, std::string::npos);
    auto numbers = [](std::string_view list) {
        std::vector<double> out;
        while (!list.empty()) {
            const size_t comma = list.find(',');
            out.push_back(std::stod(std::string(list.substr(0, comma))));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
        return out;
    };
    const std::vector<double> x = numbers(std::string_view(wfm).substr(6, yAt - 6));
    const std::vector<double> y = numbers(std::string_view(wfm).substr(yAt + 7, wfm.size() - yAt - 9));
    ASSERT_EQ(x.size(), 1024u);
    ASSERT_EQ(y.size(), 1024u);
    for (size_t i = 0; i < 1024; ++i) {
        EXPECT_EQ(x[i], p.state.wfm.wfmDataX[i]) << i;   // exact: shortest round-trip text
        EXPECT_EQ(y[i], p.state.wfm.wfmDataCombined[0][i]) << i;
    }
}

// Queries that only read take the reading as last judged: they neither wait for an acquisition
// at work (up to seconds at averaging 32) nor suspend the timer.
TEST_F(RemoteTest, ReadingAndWaveformDoNotWaitForTheTick)
{
    test::Watchdog dog("READ? beside a running tick");
    const std::string reading = ask("READ?"), wfm = ask("WFM?");
    p.state.timer.timerLock = 1;   // a tick at work
    EXPECT_EQ(ask("READ?", 0), reading);
    EXPECT_EQ(ask("WFM?", 0), wfm);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    p.state.timer.timerLock = 0;
}

// A remote LOG waits for its reading; a session ended meanwhile answers it with an error (it
// logged nothing), and the window's LOG works as before in the next session.
TEST_F(RemoteTest, ALogWaitingWhenItsSessionEndsIsAnErrorAndTheButtonStillWorks)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    std::optional<std::string> answer;
    remote.submit("LOG", [&](std::string a) { answer = std::move(a); });
    remote.serve();
    ASSERT_FALSE(answer);
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    tick();
    remote.serve();
    EXPECT_EQ(answer.value_or("<no answer>"),
              "ERR -200 Execution error: the session ended before the reading was logged");

    b.clock.setDateTime({2026, 12, 14, 9, 6, 0});
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    p.ui.commit(PANEL, PANEL_LOGDATA);
    tick();
    serveLogRequest(p);
    EXPECT_EQ(p.state.session.readingCount, 1);
    EXPECT_FALSE(p.state.session.logWait.pending);
}

// A quick session of three readings driven by commands: each LOG answers the line it wrote,
// and SESS:END the report it made.
TEST_F(RemoteTest, AQuickSessionOfThreeReadingsEndsInItsReport)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    EXPECT_EQ(p.state.session.active, SessionKind::Quick);
    std::vector<std::string> logged;
    for (const char* serial : {"SN-001", "SN-002", ""}) {
        ASSERT_EQ(ask(std::string("SESS:SERIAL \"") + serial + "\""), "OK");
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_SERIAL), serial);
        ASSERT_EQ(ask("ACQ"), "OK");
        logged.push_back(ask("LOG"));
        EXPECT_TRUE(logged.back().starts_with(std::string("\"") + (*serial ? serial : "[none]") + "\",\""))
            << logged.back();
        EXPECT_NE(logged.back().find("\"PASS\",") , std::string::npos) << logged.back();
    }
    // A serial that would break the log line is refused with the message LOG would give.
    EXPECT_EQ(ask("SESS:SERIAL \"SN \"\"7\"\"\""), "ERR 2116 Serial / ID must not contain a double quote.");
    // So is one whose bytes are not UTF-8; the field keeps what it had.
    EXPECT_EQ(ask("SESS:SERIAL \"SN-\xE9\xE9\""), "ERR 2116 Serial / ID must be UTF-8 text: it holds bytes that are not.");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_SERIAL), "");

    const std::string logPath = (p.workDir / p.state.session.logPath).string();
    const std::vector<std::string> lines = test::lines(test::readFile(logPath));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i + 1], logged[i]);

    // A reading whose picture could not be saved is still logged: LOG answers its line, and
    // the picture's failure waits on the error queue behind the refused serial.
    ASSERT_EQ(ask("SESS:SERIAL \"\""), "OK");   // after a refused one, none is in force until given
    b.desktop.pictureAnswers = {false};
    const std::string noPicture = ask("LOG");
    EXPECT_TRUE(noPicture.starts_with("\"[none]\",") && noPicture.ends_with(",NULL")) << noPicture;
    EXPECT_TRUE(ask("SYST:ERR?").starts_with("2116,"));
    EXPECT_TRUE(ask("SYST:ERR?").starts_with("2116,"));
    EXPECT_TRUE(ask("SYST:ERR?").starts_with("2131,"));

    const std::string report = ask("SESS:END");
    EXPECT_EQ(report, (p.workDir / p.state.session.reportPath).string());
    EXPECT_TRUE(fs::is_regular_file(report));
    EXPECT_EQ(p.state.session.active, SessionKind::None);
    EXPECT_EQ(ask("SESS:END"), "ERR 2093 No active log session to close.");
}

// CONF:HANDS switches hands free as the Session menu's item does; while it is on, READ? ends
// by saying whether the reading shown is the one it logged.
TEST_F(RemoteTest, HandsFreeIsSwitchedAndReadSaysWhetherTheReadingWasLogged)
{
    EXPECT_EQ(ask("CONF:HANDS?"), "OFF");
    EXPECT_TRUE(ask("READ?").ends_with("\"too_short\":false}"));
    EXPECT_EQ(ask("CONF:HANDS ON"), "OK");
    EXPECT_EQ(ask("CONF:HANDS?"), "ON");
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_SESSION_HANDSFREE));
    EXPECT_TRUE(ask("READ?").ends_with(",\"logged\":false}")) << ask("READ?");
    EXPECT_EQ(ask("CONF:HANDS OFF"), "OK");
    EXPECT_FALSE(p.ui.isMenuChecked(MENUBAR_SESSION_HANDSFREE));
    EXPECT_EQ(ask("CONF:HANDS MAYBE").substr(0, 4), "ERR ");
}

// The line under the name says where a FAIL fails, and is empty again for a PASS; the
// product's line keeps its name throughout.
TEST_F(RemoteTest, TheReasonLineSaysWhereAFailFailsAndClearsForAPass)
{
    remote.setSimulatedBench(&b.instrument, [](sim::Fixture) {});
    const std::string version = p.ui.getText(PANEL, PANEL_VERSION);
    ASSERT_EQ(ask("SIM:FIX coupon-diff-defect"), "OK");
    ASSERT_EQ(ask("ACQ"), "OK");
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " FAIL ");
    const std::string reason = p.ui.getText(PANEL, PANEL_VERDICTREASON);
    EXPECT_TRUE(reason.starts_with("FAIL at ")) << reason;
    EXPECT_NE(reason.find(" over 110.0"), std::string::npos) << reason;
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERSION), version);

    ASSERT_EQ(ask("SIM:FIX coupon-diff"), "OK");
    ASSERT_EQ(ask("ACQ"), "OK");
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERDICTREASON), "");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERSION), version);
}

// A probe in open air or on a short is never logged as a failed board: LOG answers the
// error with what the probe touches and the log keeps its lines; READ? names the class. On
// the coupon again the reading logs as it always did, and READ? gives its worst place.
TEST_F(RemoteTest, LogRefusesAProbeThatMeasuresNoCoupon)
{
    remote.setSimulatedBench(&b.instrument, [](sim::Fixture) {});
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    const std::string logPath = (p.workDir / p.state.session.logPath).string();
    const std::string header = test::readFile(logPath);
    struct Case {
        const char* fixture;
        const char* validity;
        const char* answer;
    };
    const Case cases[] = {
        {"probe-open", "NO CONTACT", "ERR 2119 NO CONTACT: the probe does not touch a coupon. Nothing logged."},
        {"probe-short", "SHORT", "ERR 2119 SHORT: the probe touches a short, not a coupon. Nothing logged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_EQ(ask(std::string("SIM:FIX ") + c.fixture), "OK");
        ASSERT_EQ(ask("SESS:SERIAL \"SN-1\""), "OK");
        ASSERT_EQ(ask("ACQ"), "OK");
        const std::string reading = ask("READ?");
        EXPECT_TRUE(reading.starts_with("{\"verdict\":\"FAIL\",")) << reading;
        EXPECT_NE(reading.find(std::string("\"validity\":\"") + c.validity + "\",\"band\":null,\"rule\":\"simple\","
                               "\"worst_in\":null,\"worst_percent\":null,\"worst_value\":null,\"margin\":null,"),
                  std::string::npos)
            << reading;
        EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), std::string(" ") + c.validity + " ");
        EXPECT_EQ(ask("LOG"), c.answer);
        EXPECT_EQ(test::readFile(logPath), header);
        EXPECT_EQ(p.state.session.readingCount, 0);
        EXPECT_EQ(p.ui.listCount(PANEL, PANEL_SERIALS), 0);
    }

    ASSERT_EQ(ask("SIM:FIX coupon-diff"), "OK");
    ASSERT_EQ(ask("SESS:SERIAL \"SN-1\""), "OK");
    ASSERT_EQ(ask("ACQ"), "OK");
    const std::string reading = ask("READ?");
    const Reading shown = p.displayed.latest();
    ASSERT_TRUE(shown.judgement.worst.found);
    char place[256];
    std::snprintf(place, sizeof place,
                  ",\"validity\":\"VALID\",\"band\":\"PASS\",\"rule\":\"simple\",\"worst_in\":%.3f,"
                  "\"worst_percent\":%.1f,\"worst_value\":%.3f,\"margin\":%.3f,\"samples_outside\":0,"
                  "\"too_short\":false}",
                  shown.judgement.worst.x, shown.judgement.worst.percentOfCoupon, shown.judgement.worst.value,
                  shown.judgement.worst.margin);
    EXPECT_TRUE(reading.ends_with(place)) << reading;
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    // The line as it always was: the serial, the stamp, PASS and the figures, the picture.
    const std::string line = ask("LOG");
    EXPECT_TRUE(line.starts_with("\"SN-1\",\"")) << line;
    EXPECT_NE(line.find(",\"PASS\","), std::string::npos) << line;
    const std::vector<std::string> lines = test::lines(test::readFile(logPath));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], line);
    EXPECT_EQ(p.state.session.readingCount, 1);
}

// A serial refused over the socket leaves none in force: the LOG after it is refused, never
// logged under the board before it (the pattern `kelvaro-ctl "SESS:SERIAL $s" LOG`). The field
// is emptied and says why, in the window too.
TEST_F(RemoteTest, ARefusedSerialLeavesNoneInForceAndTheNextLogIsRefused)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_EQ(ask("SESS:SERIAL SN-0001"), "OK");
    ASSERT_TRUE(ask("LOG").starts_with("\"SN-0001\","));
    const struct {
        std::string serial;
        const char* answer;
        const char* hint;
    } cases[] = {
        {std::string(65, '7'), "ERR 2116 Serial / ID is too long: at most 63 characters.",
         "Refused (over 63 characters): scan again"},
        {"\"SN\t0002\"", "ERR 2116 Serial / ID must not contain a line break or another control character.",
         "Refused (a control character): scan again"},
        {"\"=cmd|' /C calc'!A0\"",
         "ERR 2116 Serial / ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.",
         "Refused (begins with = or @): scan again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        ASSERT_EQ(ask("SESS:SERIAL SN-0002"), "OK");
        EXPECT_EQ(ask("SESS:SERIAL " + c.serial), c.answer);
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_SERIAL), "");
        EXPECT_EQ(p.ui.hint(PANEL, PANEL_SERIAL), c.hint);
        EXPECT_EQ(ask("LOG"), "ERR 2117 Serial / ID was refused: nothing logged.");
    }
    const std::string logPath = (p.workDir / p.state.session.logPath).string();
    EXPECT_EQ(test::lines(test::readFile(logPath)).size(), 2u);

    // The next serial given is in force again.
    ASSERT_EQ(ask("SESS:SERIAL SN-0003"), "OK");
    EXPECT_EQ(p.ui.hint(PANEL, PANEL_SERIAL), "");
    EXPECT_TRUE(ask("LOG").starts_with("\"SN-0003\","));
}

// SESS:VOID voids the last reading not voided yet with the reason given, as Void Last Reading
// does; a failure answers with the program's message.
TEST_F(RemoteTest, VoidTakesBackTheLastReadingWithTheReasonGiven)
{
    EXPECT_EQ(ask("SESS:VOID \"retest\""), "ERR 2291 No active log session.");
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    EXPECT_EQ(ask("SESS:VOID retest"), "ERR 2292 No reading to void.");
    for (const char* serial : {"SN-1", "SN-2"}) {
        ASSERT_EQ(ask(std::string("SESS:SERIAL ") + serial), "OK");
        ASSERT_EQ(ask("ACQ"), "OK");
        ask("LOG");
    }
    EXPECT_EQ(ask("SESS:VOID \"   \""), "ERR -224 Illegal parameter value");
    EXPECT_EQ(ask("SESS:VOID probe slipped, re-measured"), "OK");
    EXPECT_EQ(ask("SESS:VOID \"wrong coupon\""), "OK");
    EXPECT_EQ(ask("SESS:VOID retest"), "ERR 2292 No reading to void.");
    const fs::path voids = (p.workDir / p.state.session.logPath).parent_path() / "_voids.csv";
    const std::vector<std::string> v = test::lines(test::readFile(voids));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NE(v[1].find(",3,\"SN-2\","), std::string::npos) << v[1];
    EXPECT_TRUE(v[1].ends_with(",\"probe slipped, re-measured\"")) << v[1];
    EXPECT_NE(v[2].find(",2,\"SN-1\","), std::string::npos) << v[2];
}

// A reading whose line got into the log though its close failed counts no reading, yet the
// session's report is written: SESS:END answers its path.
TEST_F(RemoteTest, EndAnswersTheReportOfALogWhoseOnlyLineFailedToClose)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    p.fileFaults.close = true;
    EXPECT_EQ(ask("LOG"), "ERR 2115 Could not close log file.");
    p.fileFaults = {};
    EXPECT_EQ(p.state.session.readingCount, 0);
    const std::string report = ask("SESS:END");
    EXPECT_EQ(report, (p.workDir / p.state.session.reportPath).string());
    EXPECT_TRUE(fs::is_regular_file(report));
}

// SESS:REPORT makes a session's report again from its log, relative to the working directory,
// and answers its path, or why it could not.
TEST_F(RemoteTest, AReportIsMadeAgainFromItsLog)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_TRUE(ask("LOG").starts_with("\"[none]\","));
    const std::string log = p.state.session.logPath;
    const std::string report = ask("SESS:END");
    ASSERT_TRUE(fs::remove(report));
    EXPECT_EQ(ask("SESS:REPORT " + log), report);
    EXPECT_EQ(test::unzip(report).count("word/media/image1.png"), 1u);
    EXPECT_EQ(ask("SESS:REPORT \"" + (p.workDir / log).string() + "\""), report);
    EXPECT_EQ(ask("SESS:REPORT sessions/none_log.csv"),
              "ERR 2052 Cannot open the session log " + (p.workDir / "sessions/none_log.csv").string() +
                  ": No such file or directory.");
    EXPECT_EQ(ask("SESS:REPORT user.ini"), "ERR -224 Illegal parameter value: " + (p.workDir / "user.ini").string() +
                                               " is not a session log: its name does not end in \"_log.csv\".");
    EXPECT_EQ(ask("SESS:REPORT"), "ERR -109 Missing parameter");
}

// SESS:REPORT is made on a thread of its own: while it is drawn the GUI thread answers other
// commands, and nothing stands under the PDF's name until all of it is there; a second request
// waits its turn; a report the disk refuses answers its error and leaves nothing; at the end the
// report being made is finished and answered, and one still waiting is refused.
TEST_F(RemoteTest, AReportIsMadeOnAThreadOfItsOwnOneAtATime)
{
    // Each drawing waits until the test lets that many through.
    struct HeldRenderer final : PdfRenderer {
        std::mutex m;
        std::condition_variable cv;
        int started = 0, allowed = 0;
        bool render(const PdfReport& report, PdfPages&, const PdfSink& out) override
        {
            std::unique_lock lock(m);
            ++started;
            cv.notify_all();
            cv.wait(lock, [&] { return allowed >= started; });
            return out("%PDF-1.4 ") && out(report.title);
        }
        void waitStarted(int n)
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return started >= n; });
        }
        void allow(int n)
        {
            {
                std::lock_guard lock(m);
                allowed = n;
            }
            cv.notify_all();
        }
    } held;

    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_TRUE(ask("LOG").starts_with("\"[none]\","));
    const std::string docx = ask("SESS:END");
    ASSERT_TRUE(fs::remove(docx));
    const fs::path pdf = fs::path(docx).replace_extension(".pdf");
    const std::string remake = "SESS:REPORT " + std::string(p.state.session.logPath);
    p.pdfRenderer = &held;
    std::vector<std::string> answers;
    const auto submit = [&](const std::string& line) {
        remote.submit(line, [&answers, line](std::string a) { answers.push_back(line + " -> " + a); });
        remote.serve();
    };

    submit(remake);
    held.waitStarted(1);
    submit("*IDN?");
    submit(remake);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "*IDN? -> RIR,Ezidozev Q4,simulated,Kelvaro v2.7.1");
    EXPECT_FALSE(fs::exists(pdf));
    held.allow(1);
    remote.waitForReport();
    remote.serve();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], remake + " -> " + docx);
    EXPECT_TRUE(fs::is_regular_file(pdf));
    held.waitStarted(2);
    held.allow(2);
    remote.waitForReport();
    remote.serve();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], remake + " -> " + docx);

    // The disk full as it was asked for, though it has room again by the time the thread writes.
    ASSERT_TRUE(fs::remove(docx));
    ASSERT_TRUE(fs::remove(pdf));
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(pdf.parent_path())) before.push_back(e.path().filename().string());
    p.fileFaults.writeLimit = 0;
    submit(remake);
    p.fileFaults = {};
    held.allow(3);
    remote.waitForReport();
    remote.serve();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3], remake + " -> ERR 2051 Cannot write the report " + docx +
                              ". Please verify that the session directory can be written.");
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(pdf.parent_path())) after.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);

    // Ending: the report being made is finished and answered; the one waiting is not made.
    submit(remake);
    held.waitStarted(4);
    submit(remake);
    held.allow(5);
    remote.shutDown();
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[4], remake + " -> ERR -200 Execution error: the program is ending");
    EXPECT_EQ(answers[5], remake + " -> " + docx);
    EXPECT_EQ(held.started, 4);
    EXPECT_TRUE(fs::is_regular_file(pdf));
    p.pdfRenderer = nullptr;
}

// A defined session from a definitions file: the session panel comes up for the load, the
// start applies coupon 1, a coupon picked by label brings its limits and channel.
TEST_F(RemoteTest, ADefinedSessionLoadsStartsPicksAndLogs)
{
    fs::create_directories(p.workDir / "definitions");
    std::ofstream(p.workDir / "definitions" / "board.txt")
        << "Kelvaro session definitions\n"
           "LOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100|50,100|0,1|10,7.5|5,4.5|0,6\n";

    EXPECT_EQ(ask("SESS:LOAD definitions/missing.txt"), "ERR 2031 Error opening definitions file.");
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));   // it stays up, as after a failed load by hand
    EXPECT_TRUE(p.timer.isSuspended());
    EXPECT_EQ(ask("CONF:LIM 45,55"), "ERR -221 Settings conflict: the session panel is up");
    const std::string reading = ask("READ?");   // queries still answer; the timer stays held
    EXPECT_TRUE(reading.starts_with("{\"verdict\":")) << reading;
    EXPECT_TRUE(p.timer.isSuspended());

    EXPECT_EQ(ask("SESS:LOAD definitions/board.txt"), "OK");
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ID), "LOT-42");
    ASSERT_EQ(ask("SESS:START"), "OK");
    EXPECT_FALSE(p.ui.isPanelVisible(SESSION));
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_EQ(ask("CONF:LIM?"), "45.000,55.000");
    EXPECT_EQ(ask("CONF:CHAN?"), "CH1");

    EXPECT_EQ(ask("SESS:COUPON DIFF100"), "OK");
    EXPECT_EQ(ask("CONF:LIM?"), "92.500,107.500");
    EXPECT_EQ(ask("CONF:CHAN?"), "DIFF");
    EXPECT_EQ(ask("SESS:COUPON NOPE"), "ERR -224 Illegal parameter value: no coupon NOPE in this session");
    ASSERT_EQ(ask("ACQ"), "OK");
    const std::string line = ask("LOG");
    EXPECT_TRUE(line.starts_with("\"LOT-42 \",\"BRD-7 \",\"Acme \",\"PN-100 \",\"B \",\"DIFF100\",")) << line;
    EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 1));

    const std::string report = ask("SESS:END");
    EXPECT_TRUE(report.ends_with("BRD-7_report.docx")) << report;
    EXPECT_TRUE(fs::is_regular_file(report));
}

// Start-up checks and cancel answer as the session panel does.
TEST_F(RemoteTest, ASessionStartTheCheckRefusesIsAnsweredWithItsMessage)
{
    fs::create_directories(p.workDir / "definitions");
    std::ofstream(p.workDir / "definitions" / "zero.txt") << "heading\nS|B|C|P|R|L1|50|0|0|1|1\n";
    ASSERT_EQ(ask("SESS:LOAD " + (p.workDir / "definitions" / "zero.txt").string()), "OK");
    EXPECT_EQ(ask("SESS:START"), "ERR 2073 Incomplete definition of Coupon #1.");
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));
    EXPECT_EQ(ask("SESS:CANC"), "OK");
    EXPECT_FALSE(p.ui.isPanelVisible(SESSION));
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_EQ(p.state.session.active, SessionKind::None);
}

// The probe-end zero and the coupon end answer their confirmations themselves; on a bench
// where there is no end to find, the program's message is the answer.
TEST_F(RemoteTest, ReferencesAnswerTheirConfirmationAndReportWhatTheSearchFound)
{
    b.instrument.setFixture(sim::Fixture::ProbeOpen);
    ASSERT_EQ(ask("ACQ"), "OK");
    EXPECT_EQ(ask("CAL:ZERO"), "OK");
    EXPECT_GT(p.state.settings.xZero, 0.0);
    EXPECT_TRUE(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).empty());   // never shown

    b.instrument.setFixture(sim::Fixture::Load50SingleEnded);
    ASSERT_EQ(ask("ACQ"), "OK");
    const std::string answer = ask("CAL:COUP");
    EXPECT_TRUE(answer.starts_with("ERR ") && answer.ends_with("Coupon end not changed.")) << answer;
    EXPECT_EQ(ask("CAL:INT"), "OK");
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Reported);   // a reported recalibration comes next
}

// While the GUI thread is inside an operator's callback (or a popup's loop within it), no
// command runs: it waits and runs once the callback has returned.
TEST_F(RemoteTest, ACommandWaitsWhileTheGuiThreadIsInsideTheOperatorsWork)
{
    std::optional<std::string> answer;
    bool servedInside = false;
    p.ui.setMenuHandler(CallbackId::onSetPlotLight, [&](int, int, int) {
        remote.submit("CONF:AVG 8", [&](std::string a) { answer = std::move(a); });
        servedInside = remote.serve();
        EXPECT_FALSE(answer);
        EXPECT_EQ(getAcqNum(p.ui), 1);
    });
    p.ui.menuSelected(MENUBAR_PLOT_LIGHT);
    EXPECT_TRUE(servedInside);
    EXPECT_FALSE(remote.serve());
    EXPECT_EQ(answer.value_or(""), "OK");
    EXPECT_EQ(getAcqNum(p.ui), 8);
}

// Once the program ends, waiting and later commands get an error instead of silence.
TEST_F(RemoteTest, EndingAnswersEveryWaitingCommand)
{
    std::vector<std::string> answers;
    remote.submit("ACQ", [&](std::string a) { answers.push_back(std::move(a)); });
    remote.serve();
    remote.submit("CONF:AVG 2", [&](std::string a) { answers.push_back(std::move(a)); });
    remote.shutDown();
    remote.submit("*IDN?", [&](std::string a) { answers.push_back(std::move(a)); });
    ASSERT_EQ(answers.size(), 3u);
    for (const std::string& a : answers) EXPECT_EQ(a, "ERR -200 Execution error: the program is ending");
    EXPECT_EQ(getAcqNum(p.ui), 1);
}

}  // namespace
}  // namespace kelvaro
