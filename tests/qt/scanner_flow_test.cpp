// The bench at production pace, as an operator drives the real window: a scanner types each
// serial and Enter, the keys of a footswitch and the keyboard press the session's buttons, the
// session panel takes Enter and Escape, END SESSION asks what it closes, and the second click
// of a double click does not press the button that appears under it.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qt_program_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_panel_view.h"

namespace kelvaro {
namespace {

using test::lines;
using test::readFile;

struct ScannerFlow : testing::Test {
    test::QtProgramBench b;
    test::DialogOperator op;
    int64_t now = 0;   // the click guard's clock, in ms

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        b.tick();
        b.window->panelView(PANEL)->setClock([this] { return now; });
        b.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(b.window));
    }

    QWidget* focus() const { return QApplication::focusWidget(); }
    QLineEdit* serial() const { return b.widget<QLineEdit>("PANEL_SERIAL"); }
    QPushButton* button(const char* name) const { return b.widget<QPushButton>(name); }
    // A scanner: the code typed where the focus is, then Enter.
    void scan(const QString& code)
    {
        ASSERT_NE(focus(), nullptr);
        QTest::keyClicks(focus(), code);
        QTest::keyClick(focus(), Qt::Key_Return);
        b.window->syncNow();
    }
    void key(Qt::Key k)
    {
        // A popup answered leaves the window to be made active again, as the desktop does.
        if (!b.window->isActiveWindow()) {
            b.window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(b.window));
        }
        QTest::keyClick(focus() ? focus() : b.window, k);
        b.window->syncNow();
    }
    std::vector<std::string> logLines() const { return lines(readFile(b.p.workDir / b.p.state.session.logPath)); }
    // A left click at a point of a button, as the pointer gives it.
    void clickAt(const char* name, QPoint at)
    {
        QTest::mouseClick(button(name), Qt::LeftButton, {}, at);
        b.window->syncNow();
    }
};

TEST_F(ScannerFlow, AScannerLogsFiveSerialsWithoutAClick)
{
    key(Qt::Key_F9);   // no session: the LOG key does nothing
    button("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    ASSERT_EQ(b.p.state.session.active, SessionKind::Quick);
    EXPECT_EQ(focus(), serial());

    for (int n = 1; n <= 5; ++n) {
        const QString code = QStringLiteral("SN-000%1").arg(n);
        scan(code);   // over the last serial, which is selected
        EXPECT_FALSE(button("PANEL_LOGDATA")->isEnabled());   // waits for a fresh reading
        b.tick();
        EXPECT_EQ(focus(), serial()) << n;
        EXPECT_EQ(serial()->selectedText(), code) << n;
    }
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 6u);
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(log[n].starts_with("\"SN-000" + std::to_string(n) + "\",")) << log[n];
    EXPECT_TRUE(op.popups.empty());

    // The same serial again is asked about; No logs nothing and leaves it selected.
    op.confirms = {false};
    scan(QStringLiteral("SN-0005"));
    b.tick();
    EXPECT_EQ(op.popups, std::vector<QString>{QStringLiteral("Serial / ID Already Logged")});
    EXPECT_EQ(logLines().size(), 6u);
    EXPECT_EQ(serial()->selectedText(), QStringLiteral("SN-0005"));
}

TEST_F(ScannerFlow, TabGoesFromTheSerialToLogAndEnterOrSpacePressesIt)
{
    button("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    QTest::keyClicks(serial(), QStringLiteral("SN-1"));
    key(Qt::Key_Tab);
    ASSERT_EQ(focus(), button("PANEL_LOGDATA"));
    key(Qt::Key_Return);
    b.tick();
    ASSERT_EQ(focus(), serial());
    QTest::keyClicks(serial(), QStringLiteral("SN-2"));   // typed over the selection
    button("PANEL_LOGDATA")->setFocus();
    key(Qt::Key_Space);
    b.tick();
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].starts_with("\"SN-1\",")) << log[1];
    EXPECT_TRUE(log[2].starts_with("\"SN-2\",")) << log[2];
}

TEST_F(ScannerFlow, KeysAcquireLogAndEndTheSessionWhichAsksWithItsCounts)
{
    button("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    b.widget<QAbstractButton>("PANEL_ACQUIREMODE")->click();   // acquisitions on request only
    b.window->syncNow();
    b.tick();
    b.tick();
    const long begun = b.p.state.timer.acquisitionsBegun.load();
    b.tick();
    EXPECT_EQ(b.p.state.timer.acquisitionsBegun.load(), begun);
    key(Qt::Key_F5);
    b.tick();
    EXPECT_EQ(b.p.state.timer.acquisitionsBegun.load(), begun + 1);

    serial()->setFocus();
    QTest::keyClicks(serial(), QStringLiteral("SN-1"));
    key(Qt::Key_F9);
    for (int n = 0; n < 3 && !button("PANEL_LOGDATA")->isEnabled(); ++n) b.tick();
    EXPECT_EQ(logLines().size(), 2u);

    // A footswitch sending F12: the LOG key the preference sets.
    b.p.ui.setMenuShortcut(MENUBAR_SESSION_LOG, "F12");
    b.window->syncNow();
    EXPECT_EQ(b.menuItem("Log Reading")->shortcut(), QKeySequence(Qt::Key_F12));
    QTest::keyClicks(serial(), QStringLiteral("SN-2"));
    key(Qt::Key_F9);
    EXPECT_TRUE(button("PANEL_LOGDATA")->isEnabled());   // F9 no longer logs
    key(Qt::Key_F12);
    for (int n = 0; n < 3 && !button("PANEL_LOGDATA")->isEnabled(); ++n) b.tick();
    EXPECT_EQ(logLines().size(), 3u);

    op.confirms = {false};
    key(Qt::Key_F8);
    ASSERT_EQ(op.popupTexts.size(), 1u);
    EXPECT_EQ(op.popupTexts[0].toStdString(),
              "End session " + b.p.ui.getText(PANEL, PANEL_SESSION) + "?\n\n2 readings logged, 0 failed.");
    EXPECT_EQ(b.p.state.session.active, SessionKind::Quick);   // No keeps it
    key(Qt::Key_F8);
    EXPECT_EQ(b.p.state.session.active, SessionKind::None);
    EXPECT_EQ(op.popups, (std::vector<QString>{QStringLiteral("End Session"), QStringLiteral("End Session")}));
}

TEST_F(ScannerFlow, TheSessionPanelStartsOnEnterAndCancelsOnEscape)
{
    button("PANEL_ADVANCEDSESSION")->click();
    b.window->syncNow();
    ASSERT_TRUE(b.p.ui.isPanelVisible(SESSION));
    ASSERT_NE(focus(), nullptr);
    key(Qt::Key_F8);   // the main panel's keys are off under the session panel
    key(Qt::Key_Escape);
    EXPECT_FALSE(b.p.ui.isPanelVisible(SESSION));
    EXPECT_EQ(b.p.state.session.active, SessionKind::None);
    EXPECT_TRUE(op.popups.empty());

    button("PANEL_ADVANCEDSESSION")->click();
    b.window->syncNow();
    b.p.ui.setText(SESSION, SESSION_ID, "LOT42");
    b.p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
    b.p.ui.setText(SESSION, SESSION_COUPON1, "DIFF100");
    b.p.ui.setDouble(SESSION, SESSION_COUPON1 + 1, 100);
    b.p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 10);
    b.p.ui.setInt(SESSION, SESSION_COUPON1 + 3, 1);
    b.window->syncNow();
    ASSERT_NE(qobject_cast<QLineEdit*>(focus()), nullptr);   // Enter in a field of the panel
    key(Qt::Key_Return);
    EXPECT_EQ(b.p.state.session.active, SessionKind::Defined);
    EXPECT_FALSE(b.p.ui.isPanelVisible(SESSION));
}

TEST_F(ScannerFlow, ADoubleClickOnEndSessionDoesNotStartAQuickSession)
{
    const QPoint spot(30, 12);   // within both QUICK LOG and END SESSION, which share a corner
    clickAt("PANEL_QUICKSESSION", spot);
    ASSERT_EQ(b.p.state.session.active, SessionKind::Quick);
    now += 2000;
    clickAt("PANEL_ENDSESSION", spot);
    ASSERT_EQ(b.p.state.session.active, SessionKind::None);
    // The second click of the double click lands on QUICK LOG, just shown there.
    clickAt("PANEL_QUICKSESSION", spot);
    now += QtPanelView::kAppearedGuardMs - 1;
    clickAt("PANEL_QUICKSESSION", spot);
    EXPECT_EQ(b.p.state.session.active, SessionKind::None);
    now += 1;
    clickAt("PANEL_QUICKSESSION", spot);
    EXPECT_EQ(b.p.state.session.active, SessionKind::Quick);

    // A button that appears elsewhere takes a click at once: FULL LOG's place was not clicked.
    now += 2000;
    clickAt("PANEL_ENDSESSION", spot);
    ASSERT_EQ(b.p.state.session.active, SessionKind::None);
    clickAt("PANEL_ADVANCEDSESSION", QPoint(30, 12));
    EXPECT_TRUE(b.p.ui.isPanelVisible(SESSION));
}

// A scanner at its pace, a code every 0.3 s, while each LOG waits up to a second for its fresh
// reading: a scan is taken whole at its Enter (the field selected there, so the next code
// replaces it) or refused aloud while a LOG waits, and scanned again; no log line ever holds two.
TEST_F(ScannerFlow, ScansEveryThreeTenthsOfASecondAreLoggedWholeOrRefusedAloud)
{
    button("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    ASSERT_EQ(b.p.state.session.active, SessionKind::Quick);
    const std::vector<QString> serials = {QStringLiteral("SN-0011"), QStringLiteral("SN-0012"),
                                          QStringLiteral("SN-0013"), QStringLiteral("SN-0014")};
    const LogWait& wait = b.p.state.session.logWait;
    auto messages = [&] { return b.p.ui.getText(PANEL, PANEL_MESSAGE); };

    int at = 0, clockAt = 0, nextTick = 10;   // tenths of a second since the first scan
    // The time of day follows, so each reading's time stamp tells when it was acquired.
    auto timeOfDay = [&](int tenths) { b.clock.setDateTime({2026, 12, 14, 9, 5, tenths / 10}); };
    std::vector<int> enteredAt;   // the second of each serial's Enter
    size_t next = 0;
    int refused = 0;
    for (; next < serials.size() && at < 200; at += 3) {
        for (; nextTick <= at; nextTick += 10) {
            timeOfDay(nextTick);
            b.tick((nextTick - clockAt) / 10.0);
            clockAt = nextTick;
        }
        timeOfDay(at);
        b.clock.advance((at - clockAt) / 10.0);
        clockAt = at;
        const QString code = serials[next];
        const std::string waitingFor = wait.pending ? wait.serial.value_or("") : std::string();
        const size_t messagesBefore = messages().size();
        scan(code);
        EXPECT_EQ(serial()->selectedText(), code) << at;   // selected at its Enter
        const std::string said = messages().substr(messagesBefore);
        const bool taken = wait.pending && wait.serial == code.toStdString();
        if (!waitingFor.empty()) {
            EXPECT_FALSE(taken) << code.toStdString() << " at " << at;
            EXPECT_EQ(said, "> ERROR #2118: Still logging " + waitingFor + ": scan " + code.toStdString() + " again\n")
                << at;
            ++refused;
        } else {
            EXPECT_TRUE(taken) << code.toStdString() << " at " << at;
            if (taken) {
                ++next;
                enteredAt.push_back(at / 10);
            }
        }
    }
    for (int n = 0; n < 3 && wait.pending; ++n, nextTick += 10) {
        timeOfDay(nextTick);
        b.tick((nextTick - clockAt) / 10.0);
        clockAt = nextTick;
    }
    ASSERT_EQ(next, serials.size());
    EXPECT_GT(refused, 0);
    RecordProperty("refused", refused);

    // Each serial logged once, whole and in order, each with a reading of its own acquired after
    // its Enter.
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), serials.size() + 1);
    std::set<int> stamps;
    for (size_t i = 0; i < serials.size(); ++i) {
        const std::string& line = log[i + 1];
        EXPECT_TRUE(line.starts_with("\"" + serials[i].toStdString() + "\",\"2026/DEC/14 09:05:")) << line;
        const int second = std::stoi(line.substr(line.find("\",\"") + 3 + 18, 2));
        EXPECT_GT(second, enteredAt[i]) << line;
        stamps.insert(second);
    }
    EXPECT_EQ(stamps.size(), serials.size());
}


// A code that cannot be a serial (too long, or what a spreadsheet would run) arrives whole and is
// refused at its Enter: the field is emptied and says why, and the next code is logged.
TEST_F(ScannerFlow, ARefusedScanEmptiesTheFieldWhichSaysWhy)
{
    button("PANEL_QUICKSESSION")->click();
    b.window->syncNow();
    scan(QString(65, QLatin1Char('7')));
    EXPECT_EQ(serial()->text(), QString());
    EXPECT_EQ(serial()->placeholderText(), QStringLiteral("Refused (over 63 characters): scan again"));
    EXPECT_EQ(focus(), serial());
    scan(QStringLiteral("=cmd|' /C calc'!A0"));
    EXPECT_EQ(serial()->placeholderText(), QStringLiteral("Refused (begins with = or @): scan again"));
    EXPECT_TRUE(b.p.ui.getText(PANEL, PANEL_MESSAGE)
                    .ends_with("> ERROR #2116: Serial / ID must not begin with \"=\" or \"@\": a spreadsheet would run it "
                               "as a formula.\n"));
    scan(QStringLiteral("SN-0021"));
    b.tick();
    EXPECT_EQ(serial()->placeholderText(), QString());
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].starts_with("\"SN-0021\",")) << log[1];
    EXPECT_TRUE(op.popups.empty());
}

// The badge scanned into "Operator" (the code and Enter) is the operator's at once; a scan the
// serial's checks refuse empties the field, which says why, and leaves none.
TEST_F(ScannerFlow, TheOperatorsBadgeIsScannedIntoItsField)
{
    auto* field = b.widget<QLineEdit>("PANEL_OPERATOR");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->setFocus();
    scan("OP-17");
    EXPECT_EQ(b.p.state.prefs.operatorBadge, "OP-17");
    EXPECT_NE(readFile(b.p.workDir / "kelvaro.ini").find("operator = OP-17"), std::string::npos);
    field->selectAll();
    scan("=OP");
    EXPECT_EQ(b.p.state.prefs.operatorBadge, "");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Refused (begins with = or @): scan again"));
}

}  // namespace
}  // namespace kelvaro
