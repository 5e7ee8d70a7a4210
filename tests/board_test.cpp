// A board after another: the coupons picked after each LOG and by the Next Coupon key, the
// coupon list's verdicts, NEXT BOARD, definitions saved from the session panel and loaded back,
// and Void Last Reading with its voids file and report page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/pdf_report.h"
#include "files/session_report.h"
#include "files/session_voids.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/display.h"
#include "program/log_request.h"
#include "program/preferences.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/startup.h"
#include "program/void_reading.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

struct Coupon {
    const char* label;
    double spec, tolerance;
    int diff;
    double trace, space;
};

constexpr Coupon kFour[] = {{"SE50", 50, 10, 0, 5, 0},
                            {"DIFF100", 100, 10, 1, 4.5, 6},
                            {"DIFF90", 90, 7.5, 1, 4, 5},
                            {"SE60", 60, 10, 0, 6, 0}};

struct BoardTest : test::OperatedBench {
    SessionState& s = p.state.session;

    void type(const std::vector<Coupon>& coupons, int first = 0)
    {
        p.ui.setText(SESSION, SESSION_ID, "LOT-42");
        p.ui.setText(SESSION, SESSION_BOARD, "BRD-1");
        p.ui.setText(SESSION, SESSION_CUSTOMER, "Acme");
        p.ui.setText(SESSION, SESSION_PART, "PN-100");
        p.ui.setText(SESSION, SESSION_REVISION, "B");
        for (size_t n = 0; n < coupons.size(); ++n) {
            const int c = SESSION_COUPON1 + 6 * (first + static_cast<int>(n));
            p.ui.setText(SESSION, c, coupons[n].label);
            p.ui.setDouble(SESSION, c + 1, coupons[n].spec);
            p.ui.setDouble(SESSION, c + 2, coupons[n].tolerance);
            p.ui.setInt(SESSION, c + 3, coupons[n].diff);
            p.ui.setDouble(SESSION, c + 4, coupons[n].trace);
            p.ui.setDouble(SESSION, c + 5, coupons[n].space);
        }
    }
    void startFour()
    {
        p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
        type({std::begin(kFour), std::end(kFour)});
        p.ui.commit(SESSION, SESSION_START);
        ASSERT_EQ(s.active, SessionKind::Defined);
    }
    // The probe put on the picked coupon's kind of line (or on `fixture`), LOG pressed, then the
    // ticks until it is logged.
    void logNow(std::optional<sim::Fixture> fixture = std::nullopt)
    {
        b.instrument.setFixture(fixture                                ? *fixture
                                : checkedChannel(p.ui) == kChanDiff ? sim::Fixture::CouponDifferential
                                                                       : sim::Fixture::CouponSingleEnded);
        p.ui.commit(PANEL, PANEL_LOGDATA);
        for (int n = 0; n < 5 && s.logWait.pending; ++n) {
            tick();
            serveLogRequest(p);
        }
        ASSERT_FALSE(s.logWait.pending);
    }
    // The closed session's report made again from its log and the store is the same document,
    // part for part.
    void expectTheReportMadeAgainFromTheLogAndStoreIsTheSame()
    {
        const auto before = test::unzip(p.workDir / s.reportPath);
        fs::remove(p.workDir / s.reportPath);
        ASSERT_TRUE(p.results.store);
        ASSERT_EQ(remakeReport(p.workDir / s.logPath, p.instrument.cal.channels, p.fileFaults, nullptr, {},
                               couponLookup(*p.results.store, s.logPath))
                      .result,
                  1);
        EXPECT_EQ(test::unzip(p.workDir / s.reportPath), before);
    }
    int picked() const { return p.ui.listIndex(PANEL, PANEL_COUPONS); }
    std::vector<std::string> log() const { return lines(readFile(p.workDir / s.logPath)); }
    void menu(int item) { p.ui.menuSelected(item); }
};

// Four LOGs log each coupon once, each with its own limits, picking the next coupon not yet
// logged; the list shows each verdict beside the label, which the program still reads as the
// coupon's own; once all are logged the pick stays.
TEST_F(BoardTest, EachLogPicksTheNextCouponNotYetLogged)
{
    startFour();
    ASSERT_EQ(picked(), 0);
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 2);   // the operator starts with the third
    p.ui.commit(PANEL, PANEL_COUPONS);
    const int expectedAfter[] = {3, 0, 1, 1};
    for (int n = 0; n < 4; ++n) {
        logNow();
        EXPECT_EQ(picked(), expectedAfter[n]) << n;
    }
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 5u);
    const char* order[] = {"\"DIFF90\",", "\"SE60\",", "\"SE50\",", "\"DIFF100\","};
    const char* limits[] = {",83.250,96.750,1,4.0,5.0,", ",54.000,66.000,0,6.0,0.0,", ",45.000,55.000,0,5.0,0.0,",
                            ",90.000,110.000,1,4.5,6.0,"};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NE(lines[n + 1].find(order[n]), std::string::npos) << lines[n + 1];
        EXPECT_NE(lines[n + 1].find(limits[n]), std::string::npos) << lines[n + 1];
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, i));
        EXPECT_EQ(p.ui.listLabel(PANEL, PANEL_COUPONS, i), kFour[i].label);
        const std::string verdict = lines[1 + (i + 2) % 4].find("\"PASS\"") != std::string::npos ? "PASS" : "FAIL";
        EXPECT_EQ(p.ui.listNote(PANEL, PANEL_COUPONS, i), verdict) << i;
    }
    closeSession(p);
    EXPECT_EQ(p.ui.listCount(PANEL, PANEL_COUPONS), 0);
}

TEST_F(BoardTest, WithAutoAdvanceOffTheCouponStaysAndNextCouponWrapsRound)
{
    std::ofstream(p.workDir / "kelvaro.ini") << "auto_advance = off\n";
    ASSERT_EQ(loadPreferences(p), 1);
    EXPECT_FALSE(p.state.prefs.autoAdvance);
    menu(MENUBAR_SESSION_NEXTCOUPON);   // no session: nothing to pick
    startFour();
    logNow();
    EXPECT_EQ(picked(), 0);
    EXPECT_EQ(p.ui.listNote(PANEL, PANEL_COUPONS, 1), "");
    // Next Coupon goes through every coupon, logged or not, and wraps round.
    for (const int expected : {1, 2, 3, 0, 1}) {
        menu(MENUBAR_SESSION_NEXTCOUPON);
        EXPECT_EQ(picked(), expected);
        EXPECT_EQ(checkedChannel(p.ui), kFour[expected].diff ? kChanDiff : kChanCh1);
        EXPECT_DOUBLE_EQ(getLimitMax(p.ui), kFour[expected].spec * (1 + kFour[expected].tolerance / 100));
    }
    // Not while the session panel is up over the main panel.
    p.ui.setPanelDimmed(PANEL, true);
    menu(MENUBAR_SESSION_NEXTCOUPON);
    EXPECT_EQ(picked(), 1);
    p.ui.setPanelDimmed(PANEL, false);

    // A coupon showing its verdict is still read by its own label: the caption, the log line.
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 0);
    p.ui.commit(PANEL, PANEL_COUPONS);
    ASSERT_NE(p.ui.listNote(PANEL, PANEL_COUPONS, 0), "");
    logNow();
    EXPECT_TRUE(p.ui.getText(PANEL, PANEL_OVERLAY).starts_with("SE50 | ")) << p.ui.getText(PANEL, PANEL_OVERLAY);
    EXPECT_NE(log().back().find(",\"SE50\",\""), std::string::npos) << log().back();
}

// NEXT BOARD asks first: a cancel or an empty answer leaves the board open; a refused ID is
// named and asked again; an accepted one closes the board (report written) and starts the
// same definitions under it, coupon 1 picked.
TEST_F(BoardTest, NextBoardClosesThisBoardAndStartsTheSameDefinitionsUnderANewId)
{
    startFour();
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_NEXTBOARD));
    logNow();
    b.desktop.textAnswers = {std::nullopt};
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
    b.desktop.textAnswers = {""};
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
    EXPECT_EQ(s.active, SessionKind::Defined);
    EXPECT_STREQ(s.definition.boardId, "BRD-1");
    EXPECT_FALSE(fs::exists(p.workDir / "sessions/LOT-42/BRD-1_report.docx"));

    fs::create_directories(p.workDir / "sessions/LOT-42");
    std::ofstream(p.workDir / "sessions/LOT-42/BRD-3_log.csv") << "x\n";
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    b.desktop.asked.clear();
    b.desktop.textAnswers = {"BRD-1", "BRD/2", "@BRD-2", "BRD-3", "BRD-2"};
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
    const auto asked = b.desktop.askedOf(ScriptedDesktop::Kind::Text);
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].title, "Next Board");
    EXPECT_EQ(b.log(),
              "> ERROR #2077: Log with same name already exists. Enter unique Session ID or Board ID.\n"
              "> ERROR #2078: Board ID must not contain \"/\".\n"
              "> ERROR #2078: Board ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.\n"
              "> ERROR #2077: Log with same name already exists. Enter unique Session ID or Board ID.\n"
              "> Session file closed. Data can be found in:\n   ./sessions/LOT-42\n"
              "> Log file created:./sessions/LOT-42/BRD-2_log.csv\n");
    EXPECT_TRUE(fs::exists(p.workDir / "sessions/LOT-42/BRD-1_report.docx"));
    EXPECT_EQ(lines(readFile(p.workDir / "sessions/LOT-42/BRD-1_log.csv")).size(), 2u);
    EXPECT_EQ(s.active, SessionKind::Defined);
    EXPECT_STREQ(s.logPath, "sessions/LOT-42/BRD-2_log.csv");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_BOARD), "BRD-2");
    EXPECT_EQ(p.ui.listCount(PANEL, PANEL_COUPONS), 4);
    EXPECT_EQ(picked(), 0);
    EXPECT_FALSE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 0));
    EXPECT_FALSE(p.ui.isPanelVisible(SESSION));
    EXPECT_FALSE(p.timer.isSuspended());
    logNow();
    EXPECT_EQ(log().size(), 2u);
    EXPECT_NE(log()[1].find("\"BRD-2 \""), std::string::npos);
}

// A start that fails after the close (here the session's directory cannot take the log) leaves
// the session panel up with the definitions and the reason, the timer suspended as FULL LOG
// does; the operator can then start it again.
TEST_F(BoardTest, ANextBoardWhoseStartFailsLeavesTheDefinitionsOnTheSessionPanel)
{
    startFour();
    b.desktop.textAnswers = {"BRD-2"};
    p.fileFaults.create = true;
    p.ui.commit(PANEL, PANEL_NEXTBOARD);
    p.fileFaults.create = false;
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));
    EXPECT_TRUE(p.timer.isSuspended());
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_BOARD), "BRD-2");
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_COUPON1 + 6 * 3), "SE60");
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ERROR), "ERROR #2074: Session log file could not be created.\n");
    p.ui.commit(SESSION, SESSION_START);
    EXPECT_EQ(s.active, SessionKind::Defined);
    EXPECT_STREQ(s.logPath, "sessions/LOT-42/BRD-2_log.csv");
    EXPECT_FALSE(p.timer.isSuspended());
}

TEST_F(BoardTest, NextBoardIsOnlyForADefinedSession)
{
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_NEXTBOARD));
    EXPECT_EQ(nextBoard(p, "BRD-2"), -9);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_NEXTBOARD));
    EXPECT_EQ(nextBoard(p, "BRD-2"), -9);
    EXPECT_EQ(s.active, SessionKind::Quick);
}

// Typed definitions saved from the session panel load back as the same panel.
TEST_F(BoardTest, SavedDefinitionsLoadBackAsTheSamePanel)
{
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    type({std::begin(kFour), std::end(kFour)});
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 7.25);
    p.ui.setText(SESSION, SESSION_CUSTOMER, " Acme, Inc. ");
    b.desktop.fileAnswers = {(p.workDir / "definitions/saved.txt").string()};
    ASSERT_EQ(saveDefinitions(p), 1);
    const auto dialog = b.desktop.askedOf(ScriptedDesktop::Kind::FileDialog);
    ASSERT_EQ(dialog.size(), 1u);
    EXPECT_EQ(dialog[0].dialog.title, "Select File to Save");
    EXPECT_EQ(dialog[0].dialog.defaultName, "LOT-42.txt");
    EXPECT_EQ(readFile(p.workDir / "definitions/saved.txt"),
              "Kelvaro session definitions\n"
              "LOT-42|BRD-1| Acme, Inc. |PN-100|B|SE50,DIFF100,DIFF90,SE60|50,100,90,60|0,1,1,0|7.25,10,7.5,10|"
              "5,4.5,4,6|0,6,5,0\n");
    const auto field = [this](int c) {
        return p.ui.getText(SESSION, c) + "|" + std::to_string(p.ui.getDouble(SESSION, c)) + "|" +
               std::to_string(p.ui.getInt(SESSION, c));
    };
    std::vector<std::string> typed;
    for (int c = SESSION_ID; c <= SESSION_COUPON1 + 6 * 16 - 1; ++c)
        typed.push_back(field(c));
    resetSessionPanel(p);
    b.desktop.fileAnswers = {(p.workDir / "definitions/saved.txt").string()};
    ASSERT_EQ(defineSession(p), 1);
    for (int c = SESSION_ID, i = 0; c <= SESSION_COUPON1 + 6 * 16 - 1; ++c, ++i)
        EXPECT_EQ(field(c), typed[static_cast<size_t>(i)]) << c;
}

TEST_F(BoardTest, DefinitionsThatWouldNotLoadBackAreNotSaved)
{
    struct Case {
        const char* name;
        int control;      // set to text, or a row left empty when text is nullptr
        const char* text;
        const char* error;
    } cases[] = {
        {"empty customer", SESSION_CUSTOMER, "", "ERROR #2035: Customer is empty: a definitions file holds every text.\n"},
        {"a bar in a text", SESSION_PART, "PN|1", "ERROR #2035: Not a valid definitions file: Line 2 has 12 fields, not 11 separated by \"|\".\n"},
        {"a comma in a label", SESSION_COUPON1, "SE,50",
         "ERROR #2035: Not a valid definitions file: Line 2, field 7 (specs) has 4 numbers for 5 labels.\n"},
        {"a gap", SESSION_COUPON1 + 6, nullptr,
         "ERROR #2035: Coupon #2 has no label: a definitions file holds the coupons one after another.\n"},
    };
    for (const Case& c : cases) {
        resetSessionPanel(p);
        type({std::begin(kFour), std::end(kFour)});
        p.ui.setText(SESSION, c.control, c.text ? c.text : "");
        b.desktop.fileAnswers = {(p.workDir / "definitions/bad.txt").string()};
        EXPECT_EQ(saveDefinitions(p), -2) << c.name;
        EXPECT_EQ(p.ui.getText(SESSION, SESSION_ERROR), c.error) << c.name;
        EXPECT_FALSE(fs::exists(p.workDir / "definitions/bad.txt")) << c.name;
    }
    // A write that fails leaves the file that was there.
    std::ofstream(p.workDir / "definitions/old.txt") << "old";
    resetSessionPanel(p);
    type({std::begin(kFour), std::end(kFour)});
    p.fileFaults.rename = true;
    b.desktop.fileAnswers = {(p.workDir / "definitions/old.txt").string()};
    EXPECT_EQ(saveDefinitions(p), -3);
    EXPECT_EQ(readFile(p.workDir / "definitions/old.txt"), "old");
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ERROR), "ERROR #2034: Definitions file could not be written.\n");
    EXPECT_EQ(fs::directory_iterator(p.workDir / "definitions") == fs::directory_iterator(), false);
    b.desktop.fileAnswers = {std::nullopt};
    EXPECT_EQ(saveDefinitions(p), -1);
}

TEST(Definitions, FormattedDefinitionsReadBackTheSame)
{
    SessionDefinition d;
    copyText(d.sessionId, "Lot 42 ");
    copyText(d.boardId, "B");
    copyText(d.customer, "C");
    copyText(d.part, "P");
    copyText(d.revision, "R");
    const double awkward[] = {0.1, 1e-7, 123456.789, -2.5, 1.0 / 3.0};
    for (int k = 0; k < kCouponCount; ++k) {
        copyText(d.coupons[k].label, "C" + std::to_string(k));
        d.coupons[k].spec = awkward[k % 5];
        d.coupons[k].tolerance = awkward[(k + 1) % 5];
        d.coupons[k].mode = k % 2;
        d.coupons[k].trace = awkward[(k + 2) % 5];
        d.coupons[k].space = 0;
    }
    SessionDefinition back;
    std::string why;
    // 16 coupons' numbers are more than a list may hold: the formatted file says so when read.
    EXPECT_FALSE(parseDefinitions(formatDefinitions(d), true, &back, &why));
    for (int k = 4; k < kCouponCount; ++k) d.coupons[k] = {};
    ASSERT_TRUE(parseDefinitions(formatDefinitions(d), true, &back, &why)) << why;
    for (int k = 0; k < kCouponCount; ++k) {
        EXPECT_STREQ(back.coupons[k].label, d.coupons[k].label);
        EXPECT_EQ(back.coupons[k].spec, d.coupons[k].spec);
        EXPECT_EQ(back.coupons[k].tolerance, d.coupons[k].tolerance);
        EXPECT_EQ(back.coupons[k].trace, d.coupons[k].trace);
        EXPECT_EQ(back.coupons[k].mode, d.coupons[k].mode);
    }
    EXPECT_STREQ(back.sessionId, "Lot 42 ");
}

// Void Last Reading: the reason asked, the void recorded beside the log (which stays as it
// was), the report page of the voided reading saying so; each void takes the last reading not
// voided yet.
TEST_F(BoardTest, VoidLastReadingRecordsTheReasonAndMarksTheReportPage)
{
    menu(MENUBAR_SESSION_VOID);
    EXPECT_EQ(b.log().substr(b.log().rfind("> ")), "> ERROR #2291: No active log session.\n");
    startFour();
    EXPECT_EQ(voidLastReading(p), -2);
    logNow();
    logNow();
    const std::string logBefore = readFile(p.workDir / s.logPath);
    const std::vector<std::string> readings = lines(logBefore);
    const std::string stamp2 = readings[2].substr(readings[2].find("\"DIFF100\",\"") + 11, 20);

    b.desktop.reasonAnswers = {std::nullopt};
    menu(MENUBAR_SESSION_VOID);
    EXPECT_FALSE(fs::exists(p.workDir / "sessions/LOT-42/BRD-1_voids.csv"));
    b.desktop.asked.clear();
    b.desktop.reasonAnswers = {"probe slipped, \"bad\" contact", "wrong coupon"};
    b.clock.advance(5.0);
    menu(MENUBAR_SESSION_VOID);
    menu(MENUBAR_SESSION_VOID);
    EXPECT_EQ(voidLastReading(p), -2);   // both voided
    const auto asked = b.desktop.askedOf(ScriptedDesktop::Kind::Reason);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Void Last Reading");
    EXPECT_EQ(asked[0].reasons, p.state.prefs.voidReasons);
    EXPECT_EQ(readFile(p.workDir / s.logPath), logBefore);

    char now[32];
    formatLogStamp(b.clock.localDateTime(), now);
    const std::vector<std::string> voids = lines(readFile(p.workDir / "sessions/LOT-42/BRD-1_voids.csv"));
    ASSERT_EQ(voids.size(), 3u);
    EXPECT_EQ(voids[0], "Timestamp,Log Line,Reading,Reading Timestamp,Reason");
    EXPECT_EQ(voids[1], "\"" + std::string(now) + "\",3,\"DIFF100\",\"" + stamp2.substr(0, stamp2.find('"')) +
                            "\",\"probe slipped, \"\"bad\"\" contact\"");
    EXPECT_NE(voids[2].find(",2,\"SE50\","), std::string::npos) << voids[2];
    EXPECT_TRUE(voids[2].ends_with(",\"wrong coupon\""));

    closeSession(p);
    const std::string xml = test::unzip(p.workDir / s.reportPath)["word/document.xml"];
    const size_t first = xml.find("VOID: wrong coupon");
    const size_t second = xml.find("VOID: probe slipped, &quot;bad&quot; contact");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);   // page order is the log's
    EXPECT_NE(xml.find("<w:color w:val=\"FF0000\"/>"), std::string::npos);

    // The report made again from disk and the store reads the voids too, and gives the same
    // document, part for part (the archive's entry times are the wall clock's, which may tick
    // between the two).
    expectTheReportMadeAgainFromTheLogAndStoreIsTheSame();
}

// Where the preferences let LOG take a reading of no coupon, its line says what the probe
// touched, never FAIL, and its report page says no coupon was measured, from the session and
// again from the store.
TEST_F(BoardTest, AReadingOfNoCouponLoggedByChoiceSaysWhatTheProbeTouched)
{
    p.state.prefs.refuseNoContact = false;
    startFour();
    logNow();
    logNow(sim::Fixture::ProbeOpen);
    logNow(sim::Fixture::ProbeOnShort);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find(",\"NO CONTACT\","), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",\"SHORT\","), std::string::npos) << lines[3];
    for (const std::string& line : {lines[2], lines[3]})
        EXPECT_EQ(line.find("\"FAIL\""), std::string::npos) << line;

    closeSession(p);
    const std::string xml = test::unzip(p.workDir / s.reportPath)["word/document.xml"];
    EXPECT_NE(xml.find("NO CONTACT: no coupon measured"), std::string::npos);
    EXPECT_NE(xml.find("SHORT: no coupon measured"), std::string::npos);
    expectTheReportMadeAgainFromTheLogAndStoreIsTheSame();
}

TEST_F(BoardTest, AQuickSessionsVoidsGoBesideItsLog)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-1");
    logNow();
    b.desktop.reasonAnswers = {"retest"};
    EXPECT_EQ(voidLastReading(p), 1);
    const fs::path voids = p.workDir / fs::path(s.logPath).parent_path() / "_voids.csv";
    const std::vector<std::string> v = lines(readFile(voids));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NE(v[1].find(",2,\"SN-1\","), std::string::npos) << v[1];
    // A voids file that cannot be written: nothing recorded, said so.
    logNow();
    p.fileFaults.append = true;
    b.desktop.reasonAnswers = {"retest"};
    EXPECT_EQ(voidLastReading(p), -3);
    EXPECT_TRUE(b.log().ends_with("> ERROR #2293: Voids file could not be written.\n"));
    EXPECT_EQ(lines(readFile(voids)).size(), 2u);
}

// The voids file is opened in a spreadsheet too: a text it would run is led by a single quote, and
// its reason reads back as typed.
TEST(Voids, TextsASpreadsheetWouldRunAreLedByAQuote)
{
    const VoidEntry v{"2026/DEC/14 09:05:07", 4, "+SN-1", "2026/DEC/14 09:05:01", "=HYPERLINK(\"http://x\",\"y\")"};
    const std::string line = formatVoidLine(v);
    EXPECT_EQ(line, "\"2026/DEC/14 09:05:07\",4,\"'+SN-1\",\"2026/DEC/14 09:05:01\","
                    "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\n");
    EXPECT_EQ(parseVoids(std::string(kVoidsHeader) + line), (std::map<int, std::string>{{4, v.reason}}));
    // A tab that would lead the reason is a space in the file, which a spreadsheet does not run.
    const VoidEntry tab{"t", 2, "SN-2", "s", "\t=1"};
    EXPECT_TRUE(formatVoidLine(tab).ends_with(",\" =1\"\n"));
}

// A void follows through the board: the coupon it leaves without a reading shows VOID, unticked,
// and is picked to be measured again; NEXT BOARD's question names it, and a scanner's Enter on
// the question that follows (No) keeps the board open; only once it is logged again is the
// board complete. END SESSION's question and the PDF count PASS, FAIL and VOID apart.
TEST_F(BoardTest, AVoidedCouponIsDueAgainBeforeTheBoardIsComplete)
{
    startFour();
    for (int n = 0; n < 3; ++n) logNow();   // SE50, DIFF100, DIFF90
    ASSERT_EQ(picked(), 3);
    b.desktop.reasonAnswers = {"Probe not on the coupon"};
    menu(MENUBAR_SESSION_VOID);   // DIFF90's
    EXPECT_EQ(p.ui.listNote(PANEL, PANEL_COUPONS, 2), "VOID");
    EXPECT_FALSE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 2));
    EXPECT_EQ(picked(), 2);
    EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 90 * 1.075);   // its own settings applied

    // The board is not complete: NEXT BOARD names what is due; a scan's Enter answers No.
    b.desktop.asked.clear();
    b.desktop.textAnswers = {"BRD-2"};
    b.desktop.confirmAnswers = {0};
    menu(MENUBAR_SESSION_NEXTBOARD);
    ASSERT_EQ(b.desktop.asked.size(), 2u);
    EXPECT_EQ(b.desktop.asked[0].title, "Next Board");
    const auto confirm = b.desktop.askedOf(ScriptedDesktop::Kind::Confirm);
    ASSERT_EQ(confirm.size(), 1u);
    EXPECT_EQ(confirm[0].text, "No valid reading of DIFF90 (voided), SE60 on BRD-1.\n\nClose BRD-1 without them and start BRD-2?");
    EXPECT_TRUE(confirm[0].noByDefault);
    EXPECT_EQ(s.active, SessionKind::Defined);
    EXPECT_STREQ(s.definition.boardId, "BRD-1");

    // Measured again: then SE60; the last LOG completes the board and NEXT BOARD asks at once.
    logNow();
    EXPECT_NE(p.ui.listNote(PANEL, PANEL_COUPONS, 2), "VOID");
    EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 2));
    EXPECT_EQ(picked(), 3);
    b.desktop.asked.clear();
    b.desktop.textAnswers = {std::nullopt};
    logNow();
    ASSERT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Text).size(), 1u);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Text)[0].title, "Next Board");

    const std::vector<std::string> l = log();
    ASSERT_EQ(l.size(), 6u);
    int pass = 0, fail = 0;
    for (const size_t n : {1, 2, 4, 5}) (l[n].find("\"PASS\"") != std::string::npos ? pass : fail)++;
    b.desktop.asked.clear();
    b.desktop.confirmAnswers = {0};
    menu(MENUBAR_SESSION_END);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).at(0).text,
              "End session LOT-42 / BRD-1?\n\n5 readings logged: " + std::to_string(pass) + " PASS, " +
                  std::to_string(fail) + " FAIL, 1 VOID.");
    closeSession(p);

    int result = 0;
    std::string why;
    const PdfReport pdf = describePdfReport({(p.workDir / s.logPath).string(), (p.workDir / s.reportPath).string(),
                                             p.workDir, 4},
                                            PdfPaper::A4, &result, &why);
    ASSERT_EQ(result, 1) << why;
    EXPECT_EQ(pdf.readings, 5);
    EXPECT_EQ(pdf.passed, pass);
    EXPECT_EQ(pdf.failed, fail);
    EXPECT_EQ(pdf.voided, 1);
    EXPECT_EQ(pdf.table.at(2).verdict, "VOID");
}

// A void of a reading whose coupon has another reading left: the coupon keeps that one's
// verdict and stays ticked; a quick session's voided serial is not "logged before" any more.
TEST_F(BoardTest, AVoidLeavesTheCouponsOtherReadingInForce)
{
    std::ofstream(p.workDir / "kelvaro.ini") << "auto_advance = off\n";
    ASSERT_EQ(loadPreferences(p), 1);
    startFour();
    logNow();
    const std::string first = p.ui.listNote(PANEL, PANEL_COUPONS, 0);
    logNow();   // SE50 again
    b.desktop.reasonAnswers = {"Logged by mistake"};
    menu(MENUBAR_SESSION_VOID);
    EXPECT_EQ(p.ui.listNote(PANEL, PANEL_COUPONS, 0), first);
    EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 0));
    b.desktop.reasonAnswers = {"Logged by mistake"};
    menu(MENUBAR_SESSION_VOID);
    EXPECT_EQ(p.ui.listNote(PANEL, PANEL_COUPONS, 0), "VOID");
    EXPECT_EQ(picked(), 0);   // auto-advance off: the pick stays where it is
    closeSession(p);

    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    scan("SN-7");
    for (int n = 0; n < 5 && s.logWait.pending; ++n) {
        tick();
        serveLogRequest(p);
    }
    b.desktop.reasonAnswers = {"Wrong coupon measured"};
    menu(MENUBAR_SESSION_VOID);
    b.desktop.asked.clear();
    scan("SN-7");   // logged again without the question about a repeat
    EXPECT_TRUE(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).empty());
}

// The reasons Void Last Reading offers come from kelvaro.ini, "|" between them; a list that
// could not be offered is refused with its line, and the defaults stay.
TEST(VoidReasons, AreReadFromThePreferencesOrRefusedWithTheirLine)
{
    const std::vector<std::string> defaults = Preferences{}.voidReasons;
    const struct {
        const char* text;
        int result;
        std::vector<std::string> reasons;
        const char* message;
    } cases[] = {
        {"", 1, defaults, ""},
        {"void_reasons = Probe slipped | Wrong coupon, re-measured |Scan by mistake\n", 1,
         {"Probe slipped", "Wrong coupon, re-measured", "Scan by mistake"}, ""},
        {"void_reasons =\n", 1, {}, ""},
        {"void_reasons = A || B\n", -1, defaults,
         "> ERROR #2271: kelvaro.ini not used, line 1: void_reasons has an empty reason: separate the reasons with one |.\n"},
        {"\nvoid_reasons = A | other\n", -1, defaults,
         "> ERROR #2271: kelvaro.ini not used, line 2: void_reasons need not name Other: it is always offered last.\n"},
        {"void_reasons = A | A\n", -1, defaults, "> ERROR #2271: kelvaro.ini not used, line 1: void_reasons names \"A\" twice.\n"},
    };
    for (const auto& c : cases) {
        test::ProgramBench b;
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        std::ofstream(b.p.workDir / "kelvaro.ini", std::ios::binary) << c.text;
        EXPECT_EQ(loadPreferences(b.p), c.result) << c.text;
        EXPECT_EQ(b.p.state.prefs.voidReasons, c.reasons) << c.text;
        EXPECT_EQ(b.log(), c.message) << c.text;
    }
}

TEST(Voids, LinesReadBackAndTheOddOnesArePassedOver)
{
    const struct {
        const char* name;
        const char* text;
        std::map<int, std::string> voids;
    } cases[] = {
        {"header only", kVoidsHeader, {}},
        {"two", "h\n\"t\",3,\"A\",\"s\",\"r, \"\"x\"\"\"\r\n\"t\",2,\"B\",\"s\",\"y\"\n", {{3, "r, \"x\""}, {2, "y"}}},
        {"twice the same line: the first", "h\n\"t\",3,\"A\",\"s\",\"a\"\n\"t\",3,\"A\",\"s\",\"b\"\n", {{3, "a"}}},
        {"open quote, bad line, header line number", "h\n\"t\",3,\"A\",\"s\",\"a\n\"t\",x,\"A\",\"s\",\"b\"\n\"t\",1,\"A\",\"s\",\"b\"\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVoids(c.text), c.voids) << c.name;
    VoidEntry v{"2026/DEC/14 09:05:07", 4, "SN-1", "2026/DEC/14 09:05:01", "a \"b\",\nc"};
    EXPECT_EQ(formatVoidLine(v), "\"2026/DEC/14 09:05:07\",4,\"SN-1\",\"2026/DEC/14 09:05:01\",\"a \"\"b\"\", c\"\n");
    EXPECT_EQ(parseVoids(std::string(kVoidsHeader) + formatVoidLine(v)), (std::map<int, std::string>{{4, "a \"b\", c"}}));
    EXPECT_EQ(voidsPathOf("sessions/L/B_log.csv"), "sessions/L/B_voids.csv");
    EXPECT_EQ(voidsPathOf("sessions/L/_log.csv"), "sessions/L/_voids.csv");
    EXPECT_EQ(voidsPathOf("sessions/L/B.csv"), std::nullopt);
}

}  // namespace
}  // namespace kelvaro
