// Logging sessions on a started program with the scripted desktop: starting, logging
// readings, closing, and the files they leave in the working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/log_reading.h"
#include "program/log_request.h"
#include "program/pass_mask.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDesktop::Kind;
using test::lines;
using test::readFile;

// Drives a started program the way an operator would, by filling panel controls and then calling
// session functions or committing buttons, and checks the returned code, the message texts and the
// files on disk. Tests share one fixture class, but GoogleTest builds a new fixture for each test,
// so no session state carries over between them. The usual order is start, log readings, close.
// Quick sessions take their directory name from the manual clock, so a test must move the clock to
// get a second directory while the first still exists. Several checks use bare relative paths,
// which work because the process runs in the program's working directory.
constexpr char kQuickDir[] = "sessions/20261214_090507";   // the manual clock's date and time
// Compared as a whole line, so a column renamed, added or moved in the program must be changed
// here too. The quick row built in the first test has to follow the same order of 11 columns.
constexpr char kQuickHeader[] =
    "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName";
// 18 columns: the quick session's serial gives way to six identifying texts, and trace and space
// are added before the picture's name.
constexpr char kDefinedHeader[] =
    "SessionID,BoardID,Customer,Part,Rev,CouponLabel,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,"
    "Lower Limit,Upper Limit,IsDiff,Trace,Space,ImageFile";

// One coupon as typed into the session panel. The tests fill it by position, so the order of the
// fields matters: {3, "DIFF100", 100, 7.5, 1, 4.5, 6} is coupon 3 at 100 Ohm, 7.5 %, differential.
struct Row {
    int coupon;   // 1..16
    const char* label;
    // The tolerance is in percent of spec: 50 with 10 gives limits of 45 and 55.
    double spec, tolerance;
    // 1 for a differential coupon, 0 for a single-ended one.
    int diff;
    double trace, space;
};

// The members depend on their order: b must exist before p is started from it, and s refers into
// p. The program is therefore already running when a test body begins.
struct SessionTest : testing::Test {
    test::ProgramBench b;
    Program& p = b.start();
    SessionState& s = p.state.session;

    // Empties the message box, so that the next exact comparison with b.log() sees only what was
    // reported after this call.
    void clearLog() { p.ui.setText(PANEL, PANEL_MESSAGE, ""); }
    // Checks and early failures of a full start report here on the session panel, not in the main
    // panel's messages. A header that cannot be written is reported in the main messages instead.
    std::string sessionError() const { return p.ui.getText(SESSION, SESSION_ERROR); }

    // The operator fills in the session panel.
    void type(const char* id, const char* board, const std::vector<Row>& rows)
    {
        // Only the coupons in rows are written; other rows keep what they held. A test that types
        // twice has to reset or empty the panel in between if leftovers would matter.
        p.ui.setText(SESSION, SESSION_ID, id);
        p.ui.setText(SESSION, SESSION_BOARD, board);
        p.ui.setText(SESSION, SESSION_CUSTOMER, "Acme");
        p.ui.setText(SESSION, SESSION_PART, "PN-100");
        p.ui.setText(SESSION, SESSION_REVISION, "B");
        for (const Row& r : rows) {
            // A coupon's six controls have consecutive IDs, in the order label, spec, tolerance,
            // mode, trace, space. Coupon 3 thus starts 12 after SESSION_COUPON1.
            const int first = SESSION_COUPON1 + 6 * (r.coupon - 1);
            p.ui.setText(SESSION, first, r.label);
            p.ui.setDouble(SESSION, first + 1, r.spec);
            p.ui.setDouble(SESSION, first + 2, r.tolerance);
            p.ui.setInt(SESSION, first + 3, r.diff);
            p.ui.setDouble(SESSION, first + 4, r.trace);
            p.ui.setDouble(SESSION, first + 5, r.space);
        }
    }
    // Leaves coupon 2 undefined on purpose: coupon 3 then becomes the second list item, so mixing
    // up list positions with coupon numbers shows in the checks.
    int startDefined(const char* id = "LOT-42", const char* board = "BRD-7")
    {
        type(id, board, {{1, "SE50", 50, 10, 0, 5, 0}, {3, "DIFF100", 100, 7.5, 1, 4.5, 6}});
        return startSession(p);
    }
    // The path is taken relative to the program's working directory; the default is the log that
    // startDefined creates with its default arguments.
    std::vector<std::string> logLines(const char* path = "sessions/LOT-42/BRD-7_log.csv") const
    {
        return lines(readFile(p.workDir / path));
    }
    // The program keeps one stamp, that of the latest reading. Comparing it with an earlier line
    // works only while the clock stands still between the readings.
    std::string stamp() const { return p.state.stamps.timestampLog; }
};

TEST_F(SessionTest, AQuickSessionLogsReadingsWithPictureAndCsvAndClosesWithItsReport)
{
    clearLog();
    ASSERT_EQ(startQuickSession(p), 1);
    // A quick session has no board ID, so nothing stands before the underscore in the log's name.
    EXPECT_EQ(b.log(), "> Log File Created:./sessions/20261214_090507/_log.csv\n"
                       "> Quick session judged on Differential, limits 90.000 - 110.000 Ohm.\n");
    EXPECT_EQ(lines(readFile(p.workDir / kQuickDir / "_log.csv")), std::vector<std::string>{kQuickHeader});
    EXPECT_EQ(s.active, SessionKind::Quick);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_SESSION), "20261214_090507");
    EXPECT_FALSE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_SERIAL));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_ENDSESSION));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_QUICKSESSION));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_COUPONS));

    // Limits of 45 and 55 log a Z spec of 50 whatever else is set.
    setLimitMin(p.ui, 45.0);
    setLimitMax(p.ui, 55.0);
    testMask(p);   // judged again against them, as a change of the limits does
    clearLog();
    ASSERT_EQ(logData(p), 1);
    // Typed after the first reading, so the first line shows the "[none]" written for an empty
    // serial and the second shows a real one.
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-002");
    ASSERT_EQ(logData(p), 1);
    EXPECT_EQ(b.log(), "> Data logged successfully.\n> Data logged successfully.\n");

    const auto log = logLines("sessions/20261214_090507/_log.csv");
    // The header and two readings.
    ASSERT_EQ(log.size(), 3u);
    char expected[512];
    // The expected line is built from what the panel shows now. That matches the logged values
    // because no new acquisition runs between logging and this point.
    std::snprintf(expected, sizeof expected, "\"[none]\",\"%s\",\"%s\",%3.3f,50.000,%3.3f,%3.3f,45.000,55.000,%d,%s",
                  stamp().c_str(), p.state.mask.passMask ? "PASS" : "FAIL", p.ui.getDouble(PANEL, PANEL_IMPED),
                  p.ui.getDouble(PANEL, PANEL_MIN), p.ui.getDouble(PANEL, PANEL_MAX), getDiff(p.ui),
                  ("sessions/20261214_090507/readings/_" + std::string(p.state.stamps.timestamp) + "-0.png").c_str());
    EXPECT_EQ(log[1], expected);
    // rfind with position 0 can match only at the start, so this tests that the line begins with
    // the serial.
    EXPECT_EQ(log[2].rfind("\"SN-002\",", 0), 0u);
    // Both readings fall in the same second, so the running number at the end is what keeps their
    // file names apart: -0 for the first, -1 for the second.
    EXPECT_EQ(log[2].substr(log[2].size() - 6), "-1.png");
    // A reading leaves two files with the same base name, the picture and its data.
    for (const char* ext : {".png", ".csv"})
        for (int reading : {0, 1})
            EXPECT_TRUE(fs::exists(p.workDir / kQuickDir / "readings" /
                                   ("_" + std::string(p.state.stamps.timestamp) + "-" + std::to_string(reading) + ext)))
                << reading << ext;
    EXPECT_EQ(s.readingCount, 2);

    clearLog();
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(b.log(), "> Session file closed. Data can be found in:\n   ./sessions/20261214_090507\n");
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_EQ(s.readingCount, 2);   // kept until the next start
    // The report button appears because something was logged; closing an empty session leaves it
    // hidden, as the next test checks.
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_VIEWREPORT));
    EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_SERIAL));
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_SERIAL), "");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_SESSION), "No active log session");
    EXPECT_TRUE(fs::exists(p.workDir / kQuickDir / "_log.csv"));
}

TEST_F(SessionTest, QuickSessionsInOneSecondAndEmptyOnesAreHandled)
{
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(closeSession(p), 1);     // nothing logged: log and directory go
    EXPECT_FALSE(fs::exists(p.workDir / kQuickDir));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_VIEWREPORT));

    // Works in the same second because closing the empty session removed the directory with this
    // name.
    ASSERT_EQ(startQuickSession(p), 1);
    clearLog();
    EXPECT_EQ(startQuickSession(p), -1);   // the same second: its readings directory exists
    EXPECT_EQ(b.log(), "> ERROR #2051: Log directory could not be created.\n");
    clearLog();
    // The refused start must not have disturbed the session already running: it can still be
    // closed in the normal way.
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(b.log(), "> Empty session file deleted.\n");
    clearLog();
    EXPECT_EQ(closeSession(p), -3);
    EXPECT_EQ(b.log(), "> ERROR #2093: No active log session to close.\n");

    // Its readings directory gone already: nothing failed, and the session's directory goes.
    ASSERT_EQ(startQuickSession(p), 1);
    // fs::remove deletes a directory only when it is empty, which it is here because nothing has
    // been logged.
    fs::remove(p.workDir / kQuickDir / "readings");
    clearLog();
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(b.log(), "> Empty session file deleted.\n");
    EXPECT_FALSE(fs::exists(p.workDir / kQuickDir));

    // A quick session after a full one does not take that session's board into its names.
    std::snprintf(s.definition.boardId, sizeof s.definition.boardId, "OLD");
    // The old board is put straight into the definition, as an earlier full session could have
    // left it. The files must still begin with a bare underscore and not with "OLD_".
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    EXPECT_TRUE(fs::exists(p.workDir / kQuickDir / "readings" / ("_" + std::string(p.state.stamps.timestamp) + "-0.csv")));
}

TEST_F(SessionTest, AFullSessionAppliesAndLogsThePickedCouponEvenAfterAnUndefinedOne)
{
    showSession(p);
    // The main panel stays dimmed while the session panel is up, and the successful start below
    // releases it.
    EXPECT_TRUE(p.ui.isPanelDimmed(PANEL));
    clearLog();
    ASSERT_EQ(startDefined(), 1);
    EXPECT_EQ(b.log(), "> Log file created:./sessions/LOT-42/BRD-7_log.csv\n");
    EXPECT_EQ(logLines(), std::vector<std::string>{kDefinedHeader});
    EXPECT_FALSE(p.ui.isPanelVisible(SESSION));
    EXPECT_FALSE(p.ui.isPanelDimmed(PANEL));
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_SESSION), "LOT-42");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_BOARD), "BRD-7");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_PARTREV), "PN-100 / B");
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_COUPONS));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_SERIAL));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_SPLITTER_7));

    // Coupons 1 and 3 are listed as two items; coupon 1 is applied: 50 Ohm +/- 10 % single-ended.
    ASSERT_EQ(p.ui.listCount(PANEL, PANEL_COUPONS), 2);
    // List positions count from 0 over the defined coupons, so item 1 is coupon 3.
    EXPECT_EQ(p.ui.listLabel(PANEL, PANEL_COUPONS, 1), "DIFF100");
    EXPECT_EQ(p.ui.listIndex(PANEL, PANEL_COUPONS), 0);
    EXPECT_EQ(p.ui.activeControl(PANEL), PANEL_COUPONS);   // the arrow keys pick coupons
    // Coupon 1 has mode 0, which selects channel 1; a mode of 1 selects the differential channel.
    EXPECT_EQ(checkedChannel(p.ui), kChanCh1);
    EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 45.0);
    EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 55.0);
    EXPECT_DOUBLE_EQ(p.ui.getDouble(PANEL, PANEL_TRACE), 5.0);
    ASSERT_EQ(logData(p), 1);
    EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 0));

    // The second item is coupon 3: 100 Ohm +/- 7.5 % differential, its trace and space.
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 1);
    p.ui.setListChecked(PANEL, PANEL_COUPONS, 0, false);   // the operator clicked its box away
    // Loading a coupon sets the check marks again from the record of logged coupons, not from the
    // boxes. Coupon 1 was logged, so its mark returns although it was clicked away.
    ASSERT_EQ(loadCoupon(p), 1);
    EXPECT_TRUE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 0));
    EXPECT_FALSE(p.ui.isListChecked(PANEL, PANEL_COUPONS, 1));
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    // 7.5 % of 100 is 7.5, giving 92.5 to 107.5.
    EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 92.5);
    EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 107.5);
    ASSERT_EQ(logData(p), 1);
    // Indexed by coupon number minus one, not by list position. Coupon 3 sets element 2, while
    // element 1 belongs to the undefined coupon 2 and must stay 0.
    EXPECT_EQ(s.couponLogged[2], 1);
    EXPECT_EQ(s.couponLogged[1], 0);

    const auto log = logLines();
    ASSERT_EQ(log.size(), 3u);
    char expected[512];
    // The five session texts are written with a space before the closing quote, but the coupon
    // label is not, and the file name uses the board ID without that space. The number before
    // ".png" counts through the session, not per coupon: coupon 3's first reading is -1.
    std::snprintf(expected, sizeof expected,
                  "\"LOT-42 \",\"BRD-7 \",\"Acme \",\"PN-100 \",\"B \",\"DIFF100\",\"%s\",\"%s\",%3.3f,100.000,%3.3f,%3.3f,"
                  "92.500,107.500,1,4.5,6.0,sessions/LOT-42/readings/BRD-7_%s-1.png",
                  stamp().c_str(), p.state.mask.passMask ? "PASS" : "FAIL", p.ui.getDouble(PANEL, PANEL_IMPED),
                  p.ui.getDouble(PANEL, PANEL_MIN), p.ui.getDouble(PANEL, PANEL_MAX), p.state.stamps.timestamp);
    EXPECT_EQ(log[2], expected);
    EXPECT_EQ(log[1].rfind("\"LOT-42 \",\"BRD-7 \",\"Acme \",\"PN-100 \",\"B \",\"SE50\",", 0), 0u);
    // The first line keeps coupon 1's own limits, mode and trace, although coupon 3 has been
    // applied since.
    EXPECT_NE(log[1].find(",45.000,55.000,0,5.0,0.0,sessions/LOT-42/readings/BRD-7_"), std::string::npos);

    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(p.ui.listCount(PANEL, PANEL_COUPONS), 0);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_COUPONS));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_SPLITTER_7));
    // Unlike readingCount, the marks of logged coupons are cleared by closing.
    EXPECT_EQ(s.couponLogged[2], 0);
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ID), "");   // the panel is emptied

    // With no coupon to pick: 90..110 Ohm differential.
    setChan(p, kChanCh1);
    // The channel was switched to channel 1 just before, so finding the differential channel below
    // shows that loadCoupon set it.
    loadCoupon(p);
    EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 90.0);
    EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 110.0);
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
}

TEST_F(SessionTest, TheStartChecksAndRefusedTextsKeepThePanelUpAndCreateNothing)
{
    // One refused start: what is typed, the code returned and the exact text on the session panel.
    struct Case {
        const char* name;
        const char* id;
        const char* board;
        std::vector<Row> rows;
        int result;
        const char* message;
    };
    const Row good{1, "SE50", 50, 10, 0, 5, 0};
    std::vector<Row> coupon12Open{good};
    // Coupons 2 to 11 are complete and coupon 12 has a spec but no tolerance. That counts as an
    // incomplete coupon, not as an undefined one that may be skipped.
    for (int n = 2; n <= 12; ++n) coupon12Open.push_back({n, "C", 50, n == 12 ? 0.0 : 10.0, 0, 0, 0});
    // 64 characters, one more than allowed. The string must outlive the table, which holds only a
    // pointer to its text.
    const std::string longId(64, 'S');
    // A case breaks one rule and keeps the rest valid, so its code points to that rule. -1 to -3
    // stand for a missing ID, a missing coupon 1 and an incomplete coupon; every text refused for
    // its content or length returns -8 and is told apart by its message.
    const Case cases[] = {
        {"no session ID", "", "B", {good}, -1, "ERROR #2071: Session ID required to create log.\n"},
        {"coupon 1 undefined", "S", "B", {{2, "X", 50, 10, 0, 0, 0}}, -2,
         "ERROR #2072: At least one coupon definition required.\n"},
        {"coupon 12 without tolerance", "S", "B", coupon12Open, -3,
         "ERROR #2073: Incomplete definition of Coupon #12.\n"},
        {"a session ID leaving sessions", "../evil", "B", {good}, -8,
         "ERROR #2078: Session ID must not contain \"/\".\n"},
        {"a session ID of two dots", "..", "B", {good}, -8,
         "ERROR #2078: Session ID must not be \".\" or \"..\".\n"},
        {"a board ID with a trailing space", "S", "B ", {good}, -8,
         "ERROR #2078: Board ID must not begin or end with a space.\n"},
        {"a label with a double quote", "S", "B", {{1, "5\"0", 50, 10, 0, 0, 0}}, -8,
         "ERROR #2078: Label of Coupon #1 must not contain a double quote.\n"},
        {"a session ID too long", longId.c_str(), "B", {good}, -8,
         "ERROR #2078: Session ID is too long: at most 63 characters.\n"},
        {"a session ID a spreadsheet would run", "@S", "B", {good}, -8,
         "ERROR #2078: Session ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.\n"},
        {"a board ID a spreadsheet would run", "S", "=HYPERLINK(1)", {good}, -8,
         "ERROR #2078: Board ID must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because type() leaves unlisted rows alone: the twelve coupons of the third case
        // would otherwise still be there for the cases after it.
        resetSessionPanel(p);
        showSession(p);
        type(c.id, c.board, c.rows);
        EXPECT_EQ(startSession(p), c.result);
        EXPECT_EQ(sessionError(), c.message);
        EXPECT_TRUE(p.ui.isPanelVisible(SESSION));
        EXPECT_EQ(s.active, SessionKind::None);
        EXPECT_TRUE(fs::is_empty(p.workDir / "sessions"));
        // Where "../evil" would end up if it were joined to the sessions directory.
        EXPECT_FALSE(fs::exists(p.workDir / "evil"));
    }

    // A line break in the customer, refused the same way.
    type("S", "B", {good});
    // Has to follow type(), which sets the customer to "Acme".
    p.ui.setText(SESSION, SESSION_CUSTOMER, "Acme\nInc");
    EXPECT_EQ(startSession(p), -8);
    EXPECT_EQ(sessionError(), "ERROR #2078: Customer must not contain a line break or another control character.\n");

    // Coupons 1 and 3 with 2 undefined between them pass.
    resetSessionPanel(p);
    // Only coupon 1 is required; a gap after it is not an incomplete definition.
    type("S", "B", {good, {3, "C3", 100, 10, 1, 0, 0}});
    EXPECT_EQ(startSession(p), 1);
}

// A start that is refused leaves the paths of the last session: REPORT still opens its report.
TEST_F(SessionTest, ARefusedStartLeavesReportOnTheLastReport)
{
    ASSERT_EQ(startDefined(), 1);
    ASSERT_EQ(logData(p), 1);
    ASSERT_EQ(closeSession(p), 1);
    // The quick session comes last, so its paths are the ones every refused start below must leave
    // in place.
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    ASSERT_EQ(closeSession(p), 1);
    const std::string report = (p.workDir / kQuickDir / "_report.docx").string();
    ASSERT_TRUE(fs::exists(report));

    // One refused start of either kind, with the file fault that is active while it runs.
    struct Case {
        const char* name;
        FileFaults faults;
        const char* id;   // a full session's, or nullptr for a quick one started at second
        // Used in the time set before the start. Second 7 repeats the earlier quick session's
        // directory name, while 20 gives an unused one, so that case gets as far as creating the
        // log.
        int second;
        int result;
    };
    // The cases with file faults use new session IDs, as a log that already exists would be
    // refused with -7 before the fault could show. A write limit of 10 is far shorter than the
    // header line.
    const Case cases[] = {
        {"a quick session in the same second (2051)", {}, nullptr, 7, -1},
        {"a quick session whose log is not created (2052)", {.create = true}, nullptr, 20, -2},
        {"the same session and board again (2077)", {}, "LOT-42", 0, -7},
        {"a log not created (2074)", {.create = true}, "LOT-43", 0, -4},
        {"a header not written (2075)", {.writeLimit = 10}, "LOT-44", 0, -5},
        {"a log not closed (2076)", {.close = true}, "LOT-45", 0, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clock.setDateTime({2026, 12, 14, 9, 5, c.second});
        p.fileFaults = c.faults;
        EXPECT_EQ(c.id ? startDefined(c.id) : startQuickSession(p), c.result);
        // Cleared before the report is opened, so the fault acts on the start alone.
        p.fileFaults = {};
        EXPECT_EQ(s.active, SessionKind::None);
        // Both paths must still be those of the quick session; had a refused start changed them,
        // the report button would look in the wrong directory.
        EXPECT_EQ(s.logPath, std::string(kQuickDir) + "/_log.csv");
        EXPECT_EQ(s.sessionDir, std::string(kQuickDir));
        showReport(p);
        const auto opened = b.desktop.askedOf(Kind::OpenDocument);
        // Stops the test here if nothing was opened, since back() on an empty vector is undefined.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().text, report);
    }
}

TEST_F(SessionTest, LogsOfOneSessionIdShareItsDirectoryOncePerBoard)
{
    // An empty board ID is allowed and gives a log named "_log.csv" inside the session's
    // directory.
    type("LOT-42", "", {{1, "SE50", 50, 10, 0, 5, 0}});
    ASSERT_EQ(startSession(p), 1);
    EXPECT_EQ(s.logPath, std::string("sessions/LOT-42/_log.csv"));
    ASSERT_EQ(logData(p), 1);
    ASSERT_EQ(closeSession(p), 1);
    // Kept to show that neither the refused start nor the second board's session changes a byte of
    // this log.
    const std::string first = readFile("sessions/LOT-42/_log.csv");

    // The same session and board again: refused, the earlier log untouched.
    showSession(p);
    // Typed again because closing the session emptied the panel.
    type("LOT-42", "", {{1, "SE50", 50, 10, 0, 5, 0}});
    EXPECT_EQ(startSession(p), -7);
    EXPECT_EQ(sessionError(), "ERROR #2077: Log with same name already exists. Enter unique Session ID or Board ID.\n");
    EXPECT_EQ(readFile("sessions/LOT-42/_log.csv"), first);

    // Another board: a second log in the same directory. Closed empty, only its own log goes.
    type("LOT-42", "BRD-8", {{1, "SE50", 50, 10, 0, 5, 0}});
    ASSERT_EQ(startSession(p), 1);
    EXPECT_TRUE(fs::exists("sessions/LOT-42/BRD-8_log.csv"));
    clearLog();
    // An empty session normally takes its directory with it, as the quick sessions above do. Here
    // the directory also holds the first board's log, so it has to stay.
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(b.log(), "> Empty session file deleted.\n");
    EXPECT_FALSE(fs::exists("sessions/LOT-42/BRD-8_log.csv"));
    EXPECT_EQ(readFile("sessions/LOT-42/_log.csv"), first);
}

TEST_F(SessionTest, ReadingsThatFailToLogLoseNothingAlreadyLogged)
{
    ASSERT_EQ(startQuickSession(p), 1);
    const fs::path log = p.workDir / kQuickDir / "_log.csv";

    // A picture that fails still gives its line, ending in NULL.
    b.desktop.pictureAnswers = {false};
    // The desktop has been told to fail the next picture.
    clearLog();
    ASSERT_EQ(logData(p), 1);
    EXPECT_EQ(b.log(), "> ERROR #2131: Could not save PNG file to disk.\n> Data logged successfully.\n");
    EXPECT_EQ(lines(readFile(log)).back().substr(lines(readFile(log)).back().size() - 5), ",NULL");
    // The log with its one good line, which the failed readings below must leave exactly as it is.
    const std::string logged = readFile(log);

    // One reading that must not be logged, with the file fault or the serial that prevents it.
    struct Case {
        const char* name;
        FileFaults faults;
        const char* serial;
        int result;
        const char* message;
    };
    // In UTF-8, byte E9 opens a three-byte sequence; here the text ends after it, so the serial is
    // not valid.
    const Case cases[] = {
        {"the line does not get there", {.append = true}, "", -4, "> ERROR #2114: Could not write log file.\n"},
        {"a serial with a double quote", {}, "SN\"1", -6,
         "> ERROR #2116: Serial / ID must not contain a double quote.\n"},
        {"a serial of Latin-1 bytes", {}, "SN-caf\xE9", -6,
         "> ERROR #2116: Serial / ID must be UTF-8 text: it holds bytes that are not.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.fileFaults = c.faults;
        p.ui.setText(PANEL, PANEL_SERIAL, c.serial);
        clearLog();
        EXPECT_EQ(logData(p), c.result);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(readFile(log), logged);
        // Still 1, from the line logged without a picture: a failed reading must not use up a
        // number.
        EXPECT_EQ(s.readingCount, 1);
    }
    // The fault and the bad serial are both removed, so the next failure can come only from the
    // moved log.
    p.fileFaults = {};
    p.ui.setText(PANEL, PANEL_SERIAL, "");

    // The log gone: nothing logged and no picture taken.
    fs::rename(log, p.workDir / "moved.csv");
    // Counted beforehand to show that the log is opened before a picture is asked for; a reading
    // that cannot be logged should not leave a picture behind.
    const size_t pictures = b.desktop.askedOf(Kind::Picture).size();
    clearLog();
    EXPECT_EQ(logData(p), -1);
    EXPECT_EQ(b.log(), "> ERROR #2111: Could not open log file.\n");
    EXPECT_EQ(b.desktop.askedOf(Kind::Picture).size(), pictures);
    // Put back so that the session can be closed with its log in place.
    fs::rename(p.workDir / "moved.csv", log);

    // A line whose close failed is in the log though not counted: closing keeps the log.
    ASSERT_EQ(closeSession(p), 1);
    // The session just closed holds a reading, so its directory stays; the next second gives the
    // new session a name of its own.
    b.clock.setDateTime({2026, 12, 14, 9, 5, 8});
    ASSERT_EQ(startQuickSession(p), 1);
    // Set after the start, so that the header is written normally and only the reading meets the
    // failing close.
    p.fileFaults.close = true;
    EXPECT_EQ(logData(p), -5);
    p.fileFaults = {};
    EXPECT_EQ(s.readingCount, 0);
    // Closing may not rely on readingCount alone to call a session empty: the count is 0, but the
    // file holds a header and a reading, and deleting it would lose data.
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(lines(readFile("sessions/20261214_090508/_log.csv")).size(), 2u);
}

TEST_F(SessionTest, ADefinitionsFileFillsThePanelAndABadOneChangesNothing)
{
    // Writes a definitions file of two lines with Windows line ends; the second line holds the
    // definition.
    const auto write = [&](const char* name, const std::string& line2) {
        std::ofstream(p.workDir / "definitions" / name) << "Kelvaro definitions\r\n" << line2 << "\r\n";
        return (p.workDir / "definitions" / name).string();
    };
    // 11 fields separated by "|": session, board, customer, part, revision, then comma-separated
    // lists with one entry per coupon for label, spec, mode, tolerance, trace and space. Mode
    // comes before tolerance here, the reverse of the session panel's order.
    const std::string five = write("five.txt", "LOT-1|B1|Acme|PN|A|C1,C2,C3,C4,C5|50,50,50,50,50|0,0,0,0,0|10,10,10,10,10|5,5,5,5,5|0,0,0,0,0");
    const std::string three = write("three.txt", "LOT-2|B2|Acme|PN|B| S1,D2,S3|50,100,50|0,1,0|10,7.5,10|5,4.5,5|0,6,0");
    // Lacks the last field, space, and so has 10 fields.
    const std::string bad = write("bad.txt", "LOT-3|B3|Acme|PN|C|S1|50|0|10|5");
    // The file dialogs take these answers in order, and nullopt is a cancelled dialog. The calls
    // to defineSession below must keep the same order.
    b.desktop.fileAnswers = {std::nullopt, five, three, bad, (p.workDir / "missing.txt").string()};

    EXPECT_EQ(defineSession(p), -1);   // cancelled, and the first dialog is used up
    EXPECT_EQ(defineSession(p), 1);
    EXPECT_EQ(defineSession(p), 1);
    const auto asked = b.desktop.askedOf(Kind::FileDialog);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].title, "Select File to Load");
    EXPECT_EQ(asked[0].dialog.typeList, "Text File (*.txt)");
    EXPECT_EQ(asked[0].dialog.defaultDirectory, (p.workDir / "definitions").string());
    EXPECT_TRUE(asked[0].dialog.allowNewFolders);
    // The default directory is passed to the first dialog only, even though that one was
    // cancelled.
    EXPECT_EQ(asked[1].dialog.defaultDirectory, "");

    // Three coupons after five: rows 1..3 shown, the rest emptied and hidden.
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ID), "LOT-2");
    // The space before the label in the file is kept when the panel is filled.
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_COUPON1), " S1");
    EXPECT_DOUBLE_EQ(p.ui.getDouble(SESSION, SESSION_TOLERANCE2), 7.5);
    EXPECT_EQ(p.ui.getInt(SESSION, SESSION_MODE2), 1);
    EXPECT_DOUBLE_EQ(p.ui.getDouble(SESSION, SESSION_SPACE2), 6.0);
    EXPECT_TRUE(p.ui.isVisible(SESSION, SESSION_SPACE3));
    EXPECT_FALSE(p.ui.isVisible(SESSION, SESSION_COUPON4));
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_COUPON4), "");
    EXPECT_FALSE(p.ui.isVisible(SESSION, SESSION_SPEC16));

    EXPECT_EQ(defineSession(p), -3);
    EXPECT_EQ(sessionError(), "ERROR #2033: Invalid session definition file. Line 2 has 10 fields, not 11 separated by \"|\".\n");
    // A bad file is rejected before anything is taken over, so both the stored definition and the
    // panel still show the previous one.
    EXPECT_STREQ(s.definition.sessionId, "LOT-2");
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_ID), "LOT-2");
    // The same code as for a cancelled dialog; the message is what tells a missing file from a
    // cancel.
    EXPECT_EQ(defineSession(p), -1);
    EXPECT_EQ(sessionError(), "ERROR #2031: Error opening definitions file.\n");

    // Cancelling the panel shows every row again, empty; the definition stays.
    cancelSession(p);
    EXPECT_TRUE(p.ui.isVisible(SESSION, SESSION_COUPON4));
    EXPECT_EQ(p.ui.getText(SESSION, SESSION_COUPON1), "");
    EXPECT_STREQ(s.definition.sessionId, "LOT-2");
}

// A start that fails leaves no log, no session and none of the directories it made.
TEST_F(SessionTest, AHeaderThatCannotBeWrittenLeavesNoLogAndNoSession)
{
    // The three steps of creating a log, failed in turn: create the file, write the header, close
    // it.
    const test::FaultCase cases[] = {
        {"log not created", {.create = true}, -2, "> ERROR #2052: Log file could not be created.\n"},
        {"disk full", {.writeLimit = 10}, -3, "> ERROR #2053: Log file headers could not be written.\n"},
        {"close fails", {.close = true}, -4, "> ERROR #2054: File not closed after header write.\n"},
    };
    // A new second per case gives a new directory name. Starting at 10 keeps it at two digits for
    // the path built below.
    int second = 10;
    for (const test::FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        b.clock.setDateTime({2026, 12, 14, 9, 5, second++});
        p.fileFaults = c.faults;
        clearLog();
        EXPECT_EQ(startQuickSession(p), c.result);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(s.active, SessionKind::None);
        // second was already advanced when the clock was set, hence the minus 1: the first case
        // looks for sessions/20261214_090510.
        EXPECT_FALSE(fs::exists(p.workDir / ("sessions/20261214_0905" + std::to_string(second - 1))));
        EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));
    }
    // The same for a full session, whose first failure shows on the session panel.
    p.fileFaults = {.create = true};
    showSession(p);
    // The create fault set above is still active.
    EXPECT_EQ(startDefined(), -4);
    EXPECT_EQ(sessionError(), "ERROR #2074: Session log file could not be created.\n");
    p.fileFaults = {.writeLimit = 10};
    clearLog();
    // The same session ID can be tried again because the failed start left no log; otherwise this
    // would return -7.
    EXPECT_EQ(startDefined(), -5);
    EXPECT_EQ(b.log(), "> ERROR #2075: Could not write to log file..\n");
    // The new attempt has cleared the 2074 text of the one before, and its own failure went to the
    // main messages.
    EXPECT_EQ(sessionError(), "");
    EXPECT_FALSE(fs::exists("sessions/LOT-42"));
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));

    // A directory that was there already stays, with what is in it.
    fs::create_directories("sessions/LOT-42/readings");
    p.fileFaults = {.close = true};
    // The start removes its unfinished log but not directories it did not make itself, so the
    // session directory and its readings directory survive.
    EXPECT_EQ(startDefined(), -6);
    EXPECT_TRUE(fs::is_directory("sessions/LOT-42/readings"));
    EXPECT_TRUE(fs::is_empty("sessions/LOT-42/readings"));
}

TEST_F(SessionTest, TheButtonsKeepTheTimerSuspendedWhileTheSessionPanelIsUp)
{
    // Without this, committing a control would not reach the program's handlers. Most tests above
    // call the session functions directly and do not need it.
    registerCallbacks(p);
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    EXPECT_TRUE(p.timer.isSuspended());
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));
    p.ui.commit(SESSION, SESSION_START);   // nothing typed: refused, still suspended
    EXPECT_TRUE(p.timer.isSuspended());
    EXPECT_TRUE(p.ui.isPanelVisible(SESSION));
    p.ui.commit(SESSION, SESSION_CANCEL);
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_FALSE(p.ui.isPanelVisible(SESSION));
    EXPECT_FALSE(p.ui.isPanelDimmed(PANEL));
    EXPECT_EQ(sessionError(), "");

    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    type("LOT-42", "BRD-7", {{1, "SE50", 50, 10, 0, 5, 0}, {2, "DIFF100", 100, 10, 1, 4, 6}});
    // Cleared first, so that the request found after the start must come from the start itself.
    p.state.timer.calRequest.store(CalRequest::None);
    p.ui.commit(SESSION, SESSION_START);
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_EQ(s.active, SessionKind::Defined);
    EXPECT_EQ(checkedChannel(p.ui), kChanCh1);
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Silent);   // coupon 1's channel is calibrated first

    // A coupon pick applies its coupon and asks for a recalibration of the new channel.
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 1);
    // Selecting the item in code does not apply the coupon; the commit below does, as a click
    // would.
    p.state.timer.calRequest.store(CalRequest::None);
    p.ui.commit(PANEL, PANEL_COUPONS);
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Silent);
    EXPECT_FALSE(p.timer.isSuspended());

    p.ui.commit(PANEL, PANEL_LOGDATA);   // logged once a fresh acquisition has completed
    // The button only places a request. The clock moves on, the timer handler completes an
    // acquisition, and serveLogRequest then writes the line; leaving out a step would end the
    // session with nothing logged.
    b.clock.advance(1.0);
    onAsyncTimer(p);
    serveLogRequest(p);
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    EXPECT_EQ(s.active, SessionKind::None);
    // The header and the one reading requested by the button.
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_FALSE(p.timer.isSuspended());

    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    EXPECT_EQ(s.active, SessionKind::Quick);
}

TEST_F(SessionTest, ResetDefaultsAndExitCloseARunningSession)
{
    registerCallbacks(p);
    ASSERT_EQ(startQuickSession(p), 1);
    // Resetting the settings must close the session first, through the same path that removes an
    // empty one.
    p.ui.menuSelected(MENUBAR_FILE_RESETSETTINGS);
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_FALSE(fs::exists(p.workDir / kQuickDir));   // it was empty

    b.clock.setDateTime({2026, 12, 14, 9, 5, 8});
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    clearLog();
    p.ui.menuSelected(MENUBAR_FILE_EXIT);
    EXPECT_EQ(s.active, SessionKind::None);
    // Compared only at the start of the messages, as leaving the program may report more after the
    // session is closed.
    EXPECT_EQ(b.log().rfind("> Session file closed. Data can be found in:\n   ./sessions/20261214_090508\n", 0), 0u);
    EXPECT_TRUE(p.ui.quitRequested().has_value());
    EXPECT_TRUE(fs::exists("user.ini"));
}

}  // namespace
}  // namespace kelvaro
