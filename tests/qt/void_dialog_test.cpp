// Void Last Reading in the real window as a barcode scanner and an operator answer it: a scan
// typed into the question (its characters, then Enter) voids nothing, Esc leaves all as it was,
// and only a reason picked (or "Other" with a text) and the Void button clicked voids.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qt_program_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_reason_dialog.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

struct VoidDialog : testing::Test {
    test::QtProgramBench b;

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        b.tick();
        activate();
        b.widget<QPushButton>("PANEL_QUICKSESSION")->click();
        b.window->syncNow();
        ASSERT_EQ(b.p.state.session.active, SessionKind::Quick);
    }
    void activate()
    {
        if (b.window->isActiveWindow()) return;
        b.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(b.window));
    }
    QLineEdit* serial() const { return b.widget<QLineEdit>("PANEL_SERIAL"); }
    // A scanner: the code typed where the focus is, then Enter.
    static void scanInto(QWidget* w, const QString& code)
    {
        QTest::keyClicks(w, code);
        QTest::keyClick(w, Qt::Key_Return);
    }
    void logSerial(const QString& code)
    {
        activate();
        scanInto(serial(), code);
        b.tick();
    }
    // F4, and `inside` run on the question once it is up (it is shut afterwards, should it
    // still be up); whether a question came up.
    bool withVoidQuestion(const std::function<void(QDialog*)>& inside)
    {
        activate();
        bool asked = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            for (QWidget* top : QApplication::topLevelWidgets())
                if (!dialog && top->isVisible()) dialog = qobject_cast<QDialog*>(top);
            if (!dialog) return;
            asked = true;
            inside(dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        QTest::keyClick(b.window->focusWidget() ? b.window->focusWidget() : b.window, Qt::Key_F4);
        b.window->syncNow();
        return asked;
    }
    static QWidget* focusIn(QDialog* d) { return d->focusWidget() ? d->focusWidget() : d; }
    fs::path logPath() const { return b.p.workDir / b.p.state.session.logPath; }
    fs::path voidsPath() const { return logPath().parent_path() / "_voids.csv"; }
};

// The scan a hurried operator fires right after an accidental F4: its characters and Enter go
// to the question, which stays up and says why; Esc then leaves the log, the voids and the
// serial field as they were.
TEST_F(VoidDialog, AScanTypedIntoTheQuestionVoidsNothing)
{
    logSerial(QStringLiteral("SN-0020"));
    const std::string logBefore = readFile(logPath());
    ASSERT_EQ(lines(logBefore).size(), 2u);

    bool stillUp = false;
    bool noticeWhole = false;
    QString notice;
    ASSERT_TRUE(withVoidQuestion([&](QDialog* d) {
        scanInto(focusIn(d), QStringLiteral("SN-0021"));
        stillUp = d->isVisible() && d->result() != QDialog::Accepted;
        if (auto* label = d->findChild<QLabel*>(QStringLiteral("reason_notice"))) {
            notice = label->text();
            // The longer notice is shown whole, not cut by the dialog's first size.
            QApplication::processEvents();
            noticeWhole = label->height() >= label->heightForWidth(label->width());
        }
        if (stillUp) QTest::keyClick(focusIn(d), Qt::Key_Escape);
    }));
    EXPECT_TRUE(stillUp);
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Enter does not void"))) << notice.toStdString();
    EXPECT_TRUE(noticeWhole);
    EXPECT_FALSE(fs::exists(voidsPath()));
    EXPECT_EQ(readFile(logPath()), logBefore);
    EXPECT_EQ(b.p.state.session.voidedCount, 0);
    EXPECT_EQ(b.window->focusWidget(), serial());

    // The same with a reason picked first: Enter still does not void.
    ASSERT_TRUE(withVoidQuestion([&](QDialog* d) {
        d->findChild<QRadioButton*>(QStringLiteral("reason_4"))->click();
        scanInto(focusIn(d), QStringLiteral("SN-0021"));
        stillUp = d->isVisible();
        QTest::keyClick(focusIn(d), Qt::Key_Escape);
    }));
    EXPECT_TRUE(stillUp);
    EXPECT_FALSE(fs::exists(voidsPath()));
}

// A reason from the list, or "Other" with a text typed, and a click on Void: each void takes
// the last reading not voided yet, with its reason. Void is dimmed until a reason is there.
TEST_F(VoidDialog, AReasonPickedAndVoidClickedVoids)
{
    logSerial(QStringLiteral("SN-1"));
    logSerial(QStringLiteral("SN-2"));
    bool dimmedFirst = false;
    ASSERT_TRUE(withVoidQuestion([&](QDialog* d) {
        auto* voidButton = d->findChild<QPushButton*>(QStringLiteral("reason_void"));
        dimmedFirst = !voidButton->isEnabled();
        auto* choice = d->findChild<QRadioButton*>(QStringLiteral("reason_2"));
        EXPECT_EQ(choice->text(), QStringLiteral("Coupon damaged"));
        choice->click();
        voidButton->click();
    }));
    EXPECT_TRUE(dimmedFirst);
    ASSERT_TRUE(withVoidQuestion([&](QDialog* d) {
        auto* voidButton = d->findChild<QPushButton*>(QStringLiteral("reason_void"));
        d->findChild<QRadioButton*>(QStringLiteral("reason_other"))->click();
        EXPECT_FALSE(voidButton->isEnabled());   // no text yet
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("reason_text")), QStringLiteral("tip bent"));
        QTest::keyClick(focusIn(d), Qt::Key_Return);   // typed, then Enter: not taken
        EXPECT_TRUE(d->isVisible());
        voidButton->click();
    }));
    const std::vector<std::string> voids = lines(readFile(voidsPath()));
    ASSERT_EQ(voids.size(), 3u);
    EXPECT_NE(voids[1].find(",3,\"SN-2\","), std::string::npos) << voids[1];
    EXPECT_TRUE(voids[1].ends_with(",\"Coupon damaged\"")) << voids[1];
    EXPECT_NE(voids[2].find(",2,\"SN-1\","), std::string::npos) << voids[2];
    EXPECT_TRUE(voids[2].ends_with(",\"tip bent\"")) << voids[2];
}

// The key chord accepts once a reason is picked, and not before; "&" in a reason is shown as
// it is.
TEST(ReasonDialog, AltVAcceptsOnceAReasonIsPicked)
{
    QtReasonDialog dialog(QStringLiteral("Void Last Reading"), QStringLiteral("Reason:"),
                          {QStringLiteral("Probe & cable"), QStringLiteral("Coupon damaged")}, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(dialog.isVisible());
    auto* first = dialog.findChild<QRadioButton*>(QStringLiteral("reason_0"));
    EXPECT_EQ(first->text(), QStringLiteral("Probe && cable"));
    first->click();
    QTest::keyClick(&dialog, Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.reason(), QStringLiteral("Probe & cable"));
}

}  // namespace
}  // namespace kelvaro
