// The main window's place kept in kelvaro.ini, put back at start only when it is of use: a place
// cut short, too small or off the screens gives the designed window, which is then fitted.
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/qt_window_place.h"
#include "program/display.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "ui/qt/qt_main_window.h"

namespace kelvaro {
namespace {

const QSize kMinimum(kMinPanelWidth, kMinPanelHeight);

TEST(WindowPlace, APlaceIsOfUseAtTheMinimumSizeAndMostlyOnTheScreens)
{
    // Two screens side by side, each without its panel.
    const QList<QRect> rooms{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 990)};
    struct Case {
        const char* name;
        QRect frame;
        bool usable;
    };
    const Case cases[] = {
        {"on the first screen", QRect(100, 50, 1366, 700), true},
        {"the minimum size", QRect(0, 0, 1024, 576), true},
        {"a pixel narrower", QRect(0, 0, 1023, 700), false},
        {"a pixel lower", QRect(0, 0, 1366, 575), false},
        {"a place cut short (1 x 19)", QRect(2, 2, 1, 19), false},
        {"across both screens", QRect(1400, 100, 1200, 700), true},
        {"on the second screen", QRect(2000, 100, 1100, 800), true},
        {"half off the right of the second", QRect(3200 - 600, 100, 1200, 700), true},
        {"more than half off the right", QRect(3200 - 599, 100, 1200, 700), false},
        {"more than half above", QRect(0, -400, 1200, 700), false},
        {"below the shorter second screen's free area", QRect(2000, 700, 1100, 800), false},
        {"where no screen is any more", QRect(-3000, 0, 1366, 700), false},
    };
    for (const Case& c : cases) EXPECT_EQ(usablePlace(c.frame, kMinimum, rooms), c.usable) << c.name;
}

// The program's window on the offscreen platform's screen: a place it saved itself comes back;
// a place cut short, a small window's, or text Qt does not read leave the designed window.
TEST(WindowPlace, OnlyAPlaceOfUseIsPutBack)
{
    test::ProgramBench b;
    loadInterface(b.p);
    QtMainWindow window(b.p.ui);
    const QRect designed = window.geometry();
    ASSERT_GE(designed.width(), kMinPanelWidth);

    // A place the operator left it at, as the program keeps it.
    window.move(40, 30);
    const QRect keptPlace = window.geometry();
    const std::string kept = window.saveGeometry().toBase64().toStdString();
    QWidget small;
    small.setGeometry(10, 10, 300, 200);
    const std::string smallKept = small.saveGeometry().toBase64().toStdString();

    struct Case {
        std::string name;
        std::optional<std::string> geometry;
        bool restored;
    };
    std::vector<Case> cases{
        {"none kept", std::nullopt, false},
        {"the window's own", kept, true},
        {"a small window's", smallKept, false},
        {"not a place", std::string("Zm9v"), false},
    };
    for (const size_t length : {8u, 12u, 16u, 24u, 32u, 40u, 48u, 64u})
        cases.push_back({"cut short at " + std::to_string(length), kept.substr(0, length), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.setGeometry(designed);
        EXPECT_EQ(restoreWindowPlace(window, c.geometry, kMinimum), c.restored);
        if (c.restored) {
            EXPECT_EQ(window.geometry(), keptPlace);
        } else {
            EXPECT_EQ(window.geometry(), designed);
        }
        EXPECT_EQ(window.windowState(), Qt::WindowNoState);
    }
}

}  // namespace
}  // namespace kelvaro
