// The supervisor's PIN is typed into a field that shows nothing of it: the real desktop's popup
// hides every character, and gives back exactly what was typed (nothing when cancelled).
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qt_program_bench.h"

namespace kelvaro {
namespace {

TEST(SecretPopup, ThePinTypedShowsNothingAndComesBackWhole)
{
    test::QtProgramBench b;
    ASSERT_EQ(b.start(), 1);
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        QString shown = QStringLiteral("<not seen>");
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QInputDialog*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                auto* field = dialog->findChild<QLineEdit*>();
                if (!field) continue;
                hand.stop();
                QTest::keyClicks(field, QStringLiteral("246810"));
                echo = field->echoMode();
                shown = field->displayText();
                if (accept) dialog->accept();
                else dialog->reject();
            }
        });
        hand.start(5);
        const std::optional<std::string> pin = b.view->desktop.secretPopup("Supervisor Override", "PIN:");
        EXPECT_EQ(echo, QLineEdit::Password);
        EXPECT_FALSE(shown.contains(QStringLiteral("2"))) << shown.toStdString();
        EXPECT_EQ(pin, accept ? std::optional<std::string>("246810") : std::nullopt);
    }
}

}  // namespace
}  // namespace kelvaro
