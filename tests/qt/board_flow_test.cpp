// A board after another as the operator works them in the real window on the simulated bench:
// NEXT BOARD over three boards of one definitions file, LOG moving on to the next coupon over a
// board of four, a coupon list that only a LOG ticks, and Void Last Reading.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "qt_program_bench.h"
#include "ui/qt/qt_graph_view.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

constexpr char kFourCoupons[] = "Kelvaro session definitions\n"
                                "LOT-9|BRD-1|Acme|PN-100|B|SE50,DIFF100,DIFF90,SE60|50,100,90,60|0,1,1,0|10,10,7.5,10|"
                                "5,4.5,4,6|0,6,5,0\n";

struct BoardFlow : testing::Test {
    test::QtProgramBench b;
    test::DialogOperator op;

    void SetUp() override
    {
        // An exit a test before asked for with no application loop running leaves every
        // dialog's loop ending at once; a run of the application's loop clears that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        ASSERT_EQ(b.start(), 1);
        b.tick();
        std::ofstream(b.p.workDir / "definitions/board.txt") << kFourCoupons;
    }

    void click(const char* button) { b.click(button); }
    void menu(const char* item) { b.menu(item); }
    QString abs(const char* relative) const { return QString::fromStdString((b.p.workDir / relative).string()); }
    void startFromFile()
    {
        click("PANEL_ADVANCEDSESSION");
        op.files = {abs("definitions/board.txt")};
        click("SESSION_LOAD");
        click("SESSION_START");
        ASSERT_EQ(b.p.state.session.active, SessionKind::Defined) << b.p.ui.getText(SESSION, SESSION_ERROR);
    }
    // The operator puts the probe on the picked coupon: its kind of line on the bench.
    void probePickedCoupon()
    {
        b.put(checkedChannel(b.p.ui) == kChanDiff ? sim::Fixture::CouponDifferential : sim::Fixture::CouponSingleEnded);
    }
    // The probe on the picked coupon, LOG clicked; the next tick's reading is logged.
    void log()
    {
        probePickedCoupon();
        click("PANEL_LOGDATA");
        b.tick();
        ASSERT_FALSE(b.p.state.session.logWait.pending);
    }
    QListWidget* coupons() const { return b.widget<QListWidget>("PANEL_COUPONS"); }
    std::vector<std::string> logOf(const char* board) const
    {
        return lines(readFile(b.p.workDir / "sessions/LOT-9" / (std::string(board) + "_log.csv")));
    }
    std::string reportOf(const char* board) const
    {
        return test::unzip(b.p.workDir / "sessions/LOT-9" / (std::string(board) + "_report.docx"))["word/document.xml"];
    }
};

// Four LOGs without a pick: each coupon logged once, in list order, each line with its own
// limits and mode; the list shows each verdict beside its label.
TEST_F(BoardFlow, FourLogsLogTheFourCouponsOfABoardInTurn)
{
    startFromFile();
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(coupons()->currentRow(), n);
        if (n == 3) op.texts = {QString()};  // the board done, the next one's ID is asked for: none
        log();
    }
    EXPECT_EQ(coupons()->currentRow(), 3);   // all logged: the pick stays
    EXPECT_EQ(std::count(op.popups.begin(), op.popups.end(), QStringLiteral("Next Board")), 1);
    EXPECT_EQ(b.p.state.session.active, SessionKind::Defined);   // no answer: the board stays open
    const std::vector<std::string> l = logOf("BRD-1");
    ASSERT_EQ(l.size(), 5u);
    const char* expected[] = {"\"SE50\",", "\"DIFF100\",", "\"DIFF90\",", "\"SE60\","};
    const char* limits[] = {",45.000,55.000,0,5.0,0.0,", ",90.000,110.000,1,4.5,6.0,", ",83.250,96.750,1,4.0,5.0,",
                            ",54.000,66.000,0,6.0,0.0,"};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NE(l[n + 1].find(expected[n]), std::string::npos) << l[n + 1];
        EXPECT_NE(l[n + 1].find(limits[n]), std::string::npos) << l[n + 1];
        const QString verdict = l[n + 1].find("\"PASS\"") != std::string::npos ? "PASS" : "FAIL";
        QListWidgetItem* item = coupons()->item(n);
        EXPECT_EQ(item->text(), QString::fromUtf8(expected[n]).remove('"').remove(',') + "   " + verdict);
        EXPECT_EQ(item->checkState(), Qt::Checked);
    }
}

// The question for the next board's ID comes up over the panel's bottom strip: the graph, where
// the last coupon's trace is judged, and the verdict stay in sight while a scan is awaited.
TEST_F(BoardFlow, TheNextBoardQuestionLeavesTheGraphAndTheVerdictInSight)
{
    startFromFile();
    op.leaveTextPopups = true;
    auto* graph = b.widget<QCustomPlot>("PANEL_WAVEFORM");
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    QRect asked, plot, verdict;
    int sightings = 0;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(top);
            if (!dialog || !dialog->isVisible()) continue;
            // Looked at once it has been up for a few turns of its loop, then cancelled.
            if (++sightings < 3) return;
            asked = dialog->frameGeometry();
            plot = global(graph);
            verdict = global(b.widget("PANEL_PASSFAIL"));
            dialog->reject();
        }
    });
    hand.start(5);
    for (int n = 0; n < 4; ++n) log();
    ASSERT_FALSE(asked.isNull()) << "no question asked";
    EXPECT_FALSE(asked.intersects(plot)) << "over the graph";
    EXPECT_FALSE(asked.intersects(verdict)) << "over the verdict";
    EXPECT_TRUE(asked.intersects(global(b.widget("PANEL_PANELBOTTOM"))));
    EXPECT_EQ(b.p.state.session.active, SessionKind::Defined);   // cancelled: the board stays open
}

// At production pace: F9 (a footswitch) for each coupon, and when a board is done its
// question for the next board's ID comes up by itself, so a scan (the ID and Enter) starts the
// next board. Two boards of four coupons: eight keys, two scans, not a click.
TEST_F(BoardFlow, ABoardTakesOneScanAndOneKeyPerCoupon)
{
    startFromFile();
    b.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.window));
    int keys = 0;
    for (int board = 1; board <= 2; ++board)
        for (int n = 0; n < 4; ++n) {
            if (n == 3) op.texts = {QStringLiteral("BRD-%1").arg(board + 1)};
            if (!b.window->isActiveWindow()) {
                b.window->activateWindow();   // as the desktop does once a popup is answered
                ASSERT_TRUE(QTest::qWaitForWindowActive(b.window));
            }
            probePickedCoupon();
            QTest::keyClick(b.window, Qt::Key_F9);
            ++keys;
            b.window->syncNow();
            b.tick();
            ASSERT_FALSE(b.p.state.session.logWait.pending);
        }
    EXPECT_EQ(keys, 8);
    EXPECT_EQ(std::count(op.popups.begin(), op.popups.end(), QStringLiteral("Next Board")), 2);
    EXPECT_EQ(logOf("BRD-1").size(), 5u);
    EXPECT_EQ(logOf("BRD-2").size(), 5u);
    EXPECT_TRUE(fs::exists(b.p.workDir / "sessions/LOT-9/BRD-2_report.docx"));
    EXPECT_EQ(std::string(b.p.state.session.definition.boardId), "BRD-3");
    EXPECT_EQ(coupons()->currentRow(), 0);
}

// The operator cannot tick a coupon: a click on an item's box picks the coupon, nothing more.
TEST_F(BoardFlow, OnlyALogTicksACoupon)
{
    startFromFile();
    QListWidget* list = coupons();
    ASSERT_EQ(list->count(), 4);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_FALSE(list->item(i)->flags() & Qt::ItemIsUserCheckable) << i;
    const QRect row = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
    b.window->syncNow();
    EXPECT_EQ(b.p.ui.listIndex(PANEL, PANEL_COUPONS), 2);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(b.p.ui.isListChecked(PANEL, PANEL_COUPONS, 2));
    log();
    EXPECT_TRUE(b.p.ui.isListChecked(PANEL, PANEL_COUPONS, 2));
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
}

// Three boards of one definitions file: NEXT BOARD (and its key, Session > Next Board) closes
// each with its report and starts the next under the ID typed; a refused ID is asked again.
TEST_F(BoardFlow, NextBoardTakesThreeBoardsOfOneDefinitionsFile)
{
    startFromFile();
    EXPECT_TRUE(b.widget<QPushButton>("PANEL_NEXTBOARD")->isVisible());
    const QRect next = b.widget<QPushButton>("PANEL_NEXTBOARD")->geometry();
    for (const char* other : {"PANEL_ENDSESSION", "PANEL_LOGDATA"})
        EXPECT_FALSE(next.intersects(b.widget<QPushButton>(other)->geometry())) << other;
    log();
    log();
    op.texts = {QStringLiteral("BRD-2")};
    click("PANEL_NEXTBOARD");
    log();
    op.texts = {QStringLiteral("BRD-1"), QStringLiteral("BRD-3")};   // BRD-1 has its log already
    menu("Next Board");
    log();
    log();
    log();
    click("PANEL_ENDSESSION");
    EXPECT_EQ(b.p.state.session.active, SessionKind::None);
    EXPECT_FALSE(b.widget<QPushButton>("PANEL_NEXTBOARD")->isVisible());

    const struct {
        const char* board;
        size_t readings;
    } boards[] = {{"BRD-1", 2}, {"BRD-2", 1}, {"BRD-3", 3}};
    for (const auto& k : boards) {
        const std::vector<std::string> l = logOf(k.board);
        ASSERT_EQ(l.size(), k.readings + 1) << k.board;
        EXPECT_NE(l[1].find("\"SE50\","), std::string::npos) << l[1];   // each board starts at coupon 1
        for (size_t n = 1; n < l.size(); ++n)
            EXPECT_TRUE(l[n].starts_with("\"LOT-9 \",\"" + std::string(k.board) + " \",")) << l[n];
        const std::string xml = reportOf(k.board);
        size_t breaks = 0;
        for (size_t at = 0; (at = xml.find("w:type=\"page\"", at)) != std::string::npos; ++at) ++breaks;
        EXPECT_EQ(breaks + 1, k.readings) << k.board;
    }
    EXPECT_NE(b.p.ui.getText(PANEL, PANEL_MESSAGE).find("ERROR #2077"), std::string::npos);
}

// Void Last Reading from the Session menu: the reason asked, the voids file beside the log,
// the log unchanged, and the report page of the voided reading saying so.
TEST_F(BoardFlow, VoidLastReadingMarksTheReadingsReportPage)
{
    startFromFile();
    log();
    log();
    const std::string before = readFile(b.p.workDir / "sessions/LOT-9/BRD-1_log.csv");
    op.reasons = {QStringLiteral("probe slipped")};
    menu("Void Last Reading");
    EXPECT_EQ(readFile(b.p.workDir / "sessions/LOT-9/BRD-1_log.csv"), before);
    const std::vector<std::string> voids = lines(readFile(b.p.workDir / "sessions/LOT-9/BRD-1_voids.csv"));
    ASSERT_EQ(voids.size(), 2u);
    EXPECT_NE(voids[1].find(",3,\"DIFF100\","), std::string::npos) << voids[1];
    EXPECT_TRUE(voids[1].ends_with(",\"probe slipped\""));
    click("PANEL_ENDSESSION");
    const std::string xml = reportOf("BRD-1");
    const size_t voided = xml.find("VOID: probe slipped");
    ASSERT_NE(voided, std::string::npos);
    EXPECT_GT(voided, xml.find("w:type=\"page\""));   // on the second page
}

// Definitions edited on the session panel are saved with Save Definitions File and load back
// the same.
TEST_F(BoardFlow, EditedDefinitionsAreSavedAndLoadBack)
{
    click("PANEL_ADVANCEDSESSION");
    op.files = {abs("definitions/board.txt")};
    click("SESSION_LOAD");
    auto* board = b.widget<QLineEdit>("SESSION_BOARD");
    board->activateWindow();
    QApplication::setActiveWindow(board->window());
    board->setFocus();
    board->selectAll();
    QTest::keyClicks(board, QStringLiteral("BRD-77"));   // not entered: the click takes it
    b.window->syncNow();
    op.files = {abs("definitions/edited.txt")};
    click("SESSION_SAVE");
    EXPECT_EQ(readFile(b.p.workDir / "definitions/edited.txt"),
              std::string(kFourCoupons).replace(std::string(kFourCoupons).find("BRD-1"), 5, "BRD-77"));
    click("SESSION_CANCEL");
    click("PANEL_ADVANCEDSESSION");
    EXPECT_EQ(board->text(), QString());
    op.files = {abs("definitions/edited.txt")};
    click("SESSION_LOAD");
    EXPECT_EQ(board->text(), QStringLiteral("BRD-77"));
    click("SESSION_START");
    EXPECT_EQ(b.p.state.session.active, SessionKind::Defined);
    EXPECT_EQ(coupons()->count(), 4);
    EXPECT_TRUE(op.popups.empty());
}

}  // namespace
}  // namespace kelvaro
