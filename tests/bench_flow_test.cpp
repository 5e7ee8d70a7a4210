// The bench at production pace, with the scripted desktop: the serial a scanner fills is
// focused and selected for the next scan, asked about when empty or logged before; END SESSION
// and Reset Defaults under a session ask first, telling what the session holds; the program's
// preferences for an empty serial and for the LOG key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/callbacks.h"
#include "program/log_request.h"
#include "program/preferences.h"
#include "program/startup.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDesktop::Kind;
using test::lines;
using test::readFile;

struct BenchFlowTest : test::OperatedBench {
    SessionState& s = p.state.session;

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
    }

    void startQuick(int second)
    {
        b.clock.setDateTime({2026, 12, 14, 9, 10, second});
        p.ui.commit(PANEL, PANEL_QUICKSESSION);
        ASSERT_EQ(s.active, SessionKind::Quick);
    }
    size_t readingsInLog() const { return lines(readFile(p.workDir / s.logPath)).size() - 1; }
    std::vector<ScriptedDesktop::Asked> questions() const { return b.desktop.askedOf(Kind::Confirm); }
    bool serialSelected() const
    {
        const std::optional<PanelState> panel = p.ui.snapshotPanel(PANEL);
        return panel->activeControl == PANEL_SERIAL && panel->activeSelectsText;
    }
    // Limits the reading on display fails (or passes again), judged by the next acquisition.
    void limits(double lower, double upper)
    {
        p.ui.setDouble(PANEL, PANEL_LIMITMIN, lower);
        p.ui.setDouble(PANEL, PANEL_LIMITMAX, upper);
        p.ui.commit(PANEL, PANEL_LIMITMAX);
        tick();
    }
};

TEST_F(BenchFlowTest, QuickLogFocusesTheSerialAndEachLogSelectsItForTheNextScan)
{
    startQuick(0);
    std::optional<PanelState> panel = p.ui.snapshotPanel(PANEL);
    EXPECT_EQ(panel->activeControl, PANEL_SERIAL);
    EXPECT_FALSE(panel->activeSelectsText);
    const uint64_t requests = panel->activeRequests;

    for (const char* serial : {"SN-0001", "SN-0002", "SN-0003"}) scan(serial);
    EXPECT_EQ(readingsInLog(), 3u);
    EXPECT_TRUE(questions().empty());
    EXPECT_TRUE(serialSelected());
    EXPECT_EQ(p.ui.snapshotPanel(PANEL)->activeRequests, requests + 3);   // each log asks anew
}

// LOG waits for a fresh reading; the serial logged is the one scanned for it, though the
// next scan is in the field by the time the reading is there.
// A probe in open air or on a ground is not logged, whether by a scan, the LOG button or the
// log key (a footswitch): the message line says what the probe touches, the log and the
// serials list stay as they were. Back on the coupon, the scan logs.
TEST_F(BenchFlowTest, AProbeThatMeasuresNoCouponIsNeverLogged)
{
    startQuick(0);
    const std::string header = readFile(p.workDir / s.logPath);
    struct Case {
        sim::Fixture fixture;
        const char* box;
        const char* message;
    };
    const Case cases[] = {
        {sim::Fixture::ProbeOpen, " NO CONTACT ", "NO CONTACT: the probe does not touch a coupon. Nothing logged."},
        {sim::Fixture::ProbeOnShort, " SHORT ", "SHORT: the probe touches a short, not a coupon. Nothing logged."},
    };
    for (const Case& c : cases) {
        b.instrument.setFixture(c.fixture);
        tick();
        EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), c.box);
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::string(c.box) + " way " + std::to_string(way));
            p.ui.setText(PANEL, PANEL_MESSAGE, "");
            if (way == 0) scan("SN-1");
            else if (way == 1) {
                p.ui.setText(PANEL, PANEL_SERIAL, "SN-1");
                p.ui.commit(PANEL, PANEL_LOGDATA);
            } else {
                p.ui.setText(PANEL, PANEL_SERIAL, "SN-1");
                p.ui.menuSelected(MENUBAR_SESSION_LOG);
            }
            EXPECT_NE(p.ui.getText(PANEL, PANEL_MESSAGE).find(c.message), std::string::npos)
                << p.ui.getText(PANEL, PANEL_MESSAGE);
            EXPECT_EQ(readFile(p.workDir / s.logPath), header);
            EXPECT_EQ(s.readingCount, 0);
            EXPECT_EQ(p.ui.listCount(PANEL, PANEL_SERIALS), 0);
        }
    }
    b.instrument.setFixture(sim::Fixture::CouponDifferential);
    tick();
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    scan("SN-1");
    EXPECT_EQ(readingsInLog(), 1u);
    EXPECT_TRUE(questions().empty());
}

TEST_F(BenchFlowTest, AWaitingLogLogsTheSerialItWasPressedFor)
{
    p.state.prefs.logFreshAcquisition = true;
    startQuick(0);
    scan("SN-1");
    ASSERT_TRUE(s.logWait.pending);
    EXPECT_TRUE(serialSelected());   // at once, so the next scan replaces it
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-2");
    tick();
    serveLogRequest(p);
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].starts_with("\"SN-1\",")) << log[1];

    scan("SN-2");   // not taken for a repeat of SN-1
    tick();
    serveLogRequest(p);
    EXPECT_EQ(readingsInLog(), 2u);
    EXPECT_TRUE(questions().empty());
}

// A scan while a LOG waits for its reading is refused aloud and left selected, to be scanned
// again: never logged with the reading of the serial before, never joined to the next.
TEST_F(BenchFlowTest, AScanWhileALogWaitsIsRefusedAloudAndLeftSelected)
{
    p.state.prefs.logFreshAcquisition = true;
    startQuick(0);
    scan("SN-0011");
    ASSERT_TRUE(s.logWait.pending);
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    for (const char* code : {"SN-0012", "SN-0011", ""}) {
        b.clock.advance(0.3);
        scan(code);
    }
    EXPECT_EQ(b.log(),
              "> ERROR #2118: Still logging SN-0011: scan SN-0012 again\n"
              "> ERROR #2118: Still logging SN-0011\n"   // the same code twice: logged once
              "> ERROR #2118: Still logging SN-0011: scan again\n");
    EXPECT_EQ(b.desktop.beeps, 3);
    EXPECT_TRUE(serialSelected());
    EXPECT_EQ(readingsInLog(), 0u);

    b.clock.advance(0.1);
    tick();
    serveLogRequest(p);
    scan("SN-0012");   // once the LOG is done, the scan is taken
    tick();
    serveLogRequest(p);
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].starts_with("\"SN-0011\",")) << log[1];
    EXPECT_TRUE(log[2].starts_with("\"SN-0012\",")) << log[2];
    EXPECT_EQ(b.desktop.beeps, 3);
}

// A serial that cannot be logged is refused at its Enter, aloud: the field is emptied and says
// why, so no serial is in force and the next LOG is asked about, never logged under another.
TEST_F(BenchFlowTest, ARefusedSerialEmptiesTheFieldWhichSaysWhy)
{
    const struct {
        std::string serial;
        const char* message;
        const char* hint;
    } cases[] = {
        {std::string(65, '7'), "Serial / ID is too long: at most 63 characters.", "Refused (over 63 characters): scan again"},
        {"SN\t0002", "Serial / ID must not contain a line break or another control character.",
         "Refused (a control character): scan again"},
        {"SN\"2", "Serial / ID must not contain a double quote.", "Refused (a double quote): scan again"},
        {"SN-\xE9", "Serial / ID must be UTF-8 text: it holds bytes that are not.", "Refused (not UTF-8): scan again"},
        {"=cmd|' /C calc'!A0", "Serial / ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.",
         "Refused (begins with = or @): scan again"},
        {"@SUM(A1)", "Serial / ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.",
         "Refused (begins with = or @): scan again"},
    };
    startQuick(0);
    scan("SN-0001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        b.desktop.asked.clear();
        const int beeps = b.desktop.beeps;
        scan(c.serial);
        EXPECT_EQ(b.log(), "> ERROR #2116: " + std::string(c.message) + "\n");
        EXPECT_EQ(b.desktop.beeps, beeps + 1);
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_SERIAL), "");
        EXPECT_EQ(p.ui.hint(PANEL, PANEL_SERIAL), c.hint);
        EXPECT_TRUE(serialSelected());
        // The next LOG meets no serial: asked about (No here), never logged as SN-0001.
        b.desktop.confirmAnswers = {0};
        p.ui.commit(PANEL, PANEL_LOGDATA);
        ASSERT_EQ(questions().size(), 1u);
        EXPECT_EQ(questions()[0].title, "Empty Serial / ID");
        EXPECT_EQ(readingsInLog(), 1u);
    }
    // A serial that can be logged is, and the hint goes.
    scan("+SN-0002");
    EXPECT_EQ(p.ui.hint(PANEL, PANEL_SERIAL), "");
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[2].starts_with("\"'+SN-0002\",")) << log[2];   // as a spreadsheet's text
}

struct SerialCase {
    const char* name;
    bool refuseEmpty;
    const char* serial;     // after "SN-1" was logged
    int answer;
    const char* question;   // "": none asked
    size_t readings;
    const char* message;    // the message log after the LOG
};

TEST_F(BenchFlowTest, AnEmptyOrRepeatedSerialIsAskedAboutOrRefused)
{
    const SerialCase cases[] = {
        {"a new serial", false, "SN-2", 1, "", 2, "> Data logged successfully.\n"},
        {"the same, logged again", false, "SN-1", 1,
         "Serial / ID Already Logged\"SN-1\" was logged before in this session.\n\nLog it again?", 2,
         "> Data logged successfully.\n"},
        {"the same, not logged", false, "SN-1", 0,
         "Serial / ID Already Logged\"SN-1\" was logged before in this session.\n\nLog it again?", 1, ""},
        {"empty, logged", false, "", 1, "Empty Serial / IDThe Serial / ID is empty.\n\nLog this reading without one?",
         2, "> Data logged successfully.\n"},
        {"blank, not logged", false, "  ", 0,
         "Empty Serial / IDThe Serial / ID is empty.\n\nLog this reading without one?", 1, ""},
        {"empty, refused", true, "", 1, "", 1, "> ERROR #2117: Serial / ID is empty: nothing logged.\n"},
        {"refusing, a serial", true, "SN-2", 1, "", 2, "> Data logged successfully.\n"},
    };
    int second = 0;
    for (const SerialCase& c : cases) {
        p.state.prefs.emptySerialRefused = c.refuseEmpty;
        startQuick(++second);
        scan("SN-1");
        b.desktop.asked.clear();
        b.desktop.confirmAnswers = {c.answer};
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        scan(c.serial);
        const auto asked = questions();
        EXPECT_EQ(asked.empty() ? std::string() : asked[0].title + asked[0].text, c.question) << c.name;
        EXPECT_EQ(readingsInLog(), c.readings) << c.name;
        EXPECT_EQ(b.log(), c.message) << c.name;
        EXPECT_TRUE(serialSelected()) << c.name;   // the next scan replaces it
        b.desktop.confirmAnswers = {1};
        p.ui.commit(PANEL, PANEL_ENDSESSION);
        ASSERT_EQ(s.active, SessionKind::None) << c.name;
    }
}

TEST_F(BenchFlowTest, EndSessionTellsTheReadingsAndFailuresAndNoKeepsTheSession)
{
    startQuick(0);
    scan("SN-1");
    limits(10.0, 20.0);   // the 100 Ohm load fails these
    scan("SN-2");
    scan("SN-3");
    limits(90.0, 110.0);
    scan("SN-4");
    EXPECT_EQ(s.readingCount, 4);
    EXPECT_EQ(s.failedCount, 2);

    // Its key presses the button: the same question; No keeps the session and its log.
    b.desktop.confirmAnswers = {0, 0};
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    p.ui.menuSelected(MENUBAR_SESSION_END);
    ASSERT_EQ(questions().size(), 2u);
    for (const auto& q : questions()) {
        EXPECT_EQ(q.title, "End Session");
        EXPECT_EQ(q.text, "End session 20261214_091000?\n\n4 readings logged, 2 failed.");
    }
    EXPECT_EQ(s.active, SessionKind::Quick);
    EXPECT_EQ(readingsInLog(), 4u);

    b.desktop.confirmAnswers = {1};
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_TRUE(fs::exists(p.workDir / s.reportPath));

    // With no session its key asks nothing.
    b.desktop.asked.clear();
    p.ui.menuSelected(MENUBAR_SESSION_END);
    EXPECT_TRUE(questions().empty());
}

TEST_F(BenchFlowTest, AFullSessionIsNamedBySessionAndBoard)
{
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    p.ui.setText(SESSION, SESSION_ID, "LOT42");
    p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
    p.ui.setText(SESSION, SESSION_COUPON1, "DIFF100");
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 1, 100);
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 10);
    p.ui.setInt(SESSION, SESSION_COUPON1 + 3, 1);
    p.ui.commit(SESSION, SESSION_START);
    ASSERT_EQ(s.active, SessionKind::Defined);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);   // no serial in a full session: nothing asked
    EXPECT_TRUE(questions().empty());

    b.desktop.confirmAnswers = {0};
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].text, "End session LOT42 / BOARD7?\n\n1 reading logged, 0 failed.");
    EXPECT_EQ(s.active, SessionKind::Defined);
}

TEST_F(BenchFlowTest, ResetDefaultsUnderASessionAsksFirst)
{
    // No session: nothing to ask.
    limits(80.0, 120.0);
    p.ui.menuSelected(MENUBAR_FILE_RESETSETTINGS);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(p.ui.getDouble(PANEL, PANEL_LIMITMIN), 90.0);

    limits(80.0, 120.0);
    startQuick(0);
    scan("SN-1");
    b.desktop.confirmAnswers = {0};
    p.ui.menuSelected(MENUBAR_FILE_RESETSETTINGS);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].title, "Reset Defaults");
    EXPECT_EQ(questions()[0].text,
              "Reset every setting to its default and end session 20261214_091000?\n\n1 reading logged, 0 failed.");
    EXPECT_EQ(s.active, SessionKind::Quick);
    EXPECT_EQ(p.ui.getDouble(PANEL, PANEL_LIMITMIN), 80.0);

    p.ui.menuSelected(MENUBAR_FILE_RESETSETTINGS);   // yes
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_EQ(p.ui.getDouble(PANEL, PANEL_LIMITMIN), 90.0);
}

struct PreferenceCase {
    const char* text;
    int result;
    bool refuseEmpty;
    const char* logKey;
    const char* message;
};

TEST(BenchPreferences, EmptySerialAndTheLogKeyAreReadOrRefusedWithTheirLine)
{
    const char* const notAKey = "> ERROR #2271: kelvaro.ini not used, line 1: log_key must be a function key or a key "
                                "with Ctrl, Alt or Meta, such as F9 or Ctrl+Return.\n";
    const PreferenceCase cases[] = {
        {"", 1, false, "F9", ""},
        {"empty_serial = refuse\n", 1, true, "F9", ""},
        {"empty_serial = ASK\nlog_key = f12\n", 1, false, "F12", ""},
        {"log_key = ctrl+return\n", 1, false, "Ctrl+Return", ""},
        {"log_key = Shift+F10\n", 1, false, "Shift+F10", ""},
        {"log_key = Alt+Meta+b\n", 1, false, "Alt+Meta+B", ""},
        {"log_key = Pause\n", 1, false, "Pause", ""},
        {"\nempty_serial = sometimes\n", -1, false, "F9",
         "> ERROR #2271: kelvaro.ini not used, line 2: empty_serial must be ask or refuse.\n"},
        {"log_key = b\n", -1, false, "F9", notAKey},
        {"log_key = Space\n", -1, false, "F9", notAKey},
        {"log_key = Shift+Return\n", -1, false, "F9", notAKey},
        {"log_key = F36\n", -1, false, "F9", notAKey},
        {"log_key = Ctrl+Hyper+X\n", -1, false, "F9", notAKey},
        {"log_key = Ctrl+Ctrl+X\n", -1, false, "F9", notAKey},
        {"log_key = Ctrl+\n", -1, false, "F9", notAKey},
        {"log_key =\n", -1, false, "F9", notAKey},
        {"log_key = F5\n", -1, false, "F9",
         "> ERROR #2271: kelvaro.ini not used, line 1: log_key F5 is the key of Acquire already.\n"},
        {"log_key = ctrl+p\n", -1, false, "F9",
         "> ERROR #2271: kelvaro.ini not used, line 1: log_key Ctrl+P is the key of Print already.\n"},
    };
    for (const PreferenceCase& c : cases) {
        test::ProgramBench b;
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        std::ofstream(b.p.workDir / "kelvaro.ini", std::ios::binary) << c.text;
        EXPECT_EQ(loadPreferences(b.p), c.result) << c.text;
        EXPECT_EQ(b.p.state.prefs.emptySerialRefused, c.refuseEmpty) << c.text;
        EXPECT_EQ(b.p.state.prefs.logKey, c.logKey) << c.text;
        EXPECT_EQ(b.p.ui.menuShortcut(MENUBAR_SESSION_LOG), c.logKey) << c.text;
        EXPECT_EQ(b.log(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace kelvaro
