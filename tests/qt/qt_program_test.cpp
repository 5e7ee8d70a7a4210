// The running program in its window, on the simulated instrument and Qt's offscreen platform.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "app/qt_bench_window.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/callbacks.h"
#include "program/exports.h"
#include "program/program.h"
#include "program/startup.h"
#include "qt_program_bench.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_graph_view.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_panel_view.h"
#include "ui/qt/qt_signals.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

TEST(QtProgram, ShowsTheLiveCouponWithItsVerdictAndClosesCleanly)
{
    test::ProgramBench b;
    Program& p = b.p;
    loadInterface(p);
    registerCallbacks(p);
    auto window = std::make_unique<QtMainWindow>(p.ui);
    window->show();
    ASSERT_EQ(startInstrument(p), 1);
    startAcqTimer(p, AsyncTimer::Mode::Manual);
    ASSERT_TRUE(p.timer.tickNow());   // a tick writes the model from the timer's thread
    QCoreApplication::processEvents();
    window->syncNow();

    auto* graph = window->findChild<QtGraphView*>(QStringLiteral("PANEL_WAVEFORM"));
    ASSERT_NE(graph, nullptr);
    int shown = 0;
    for (int i = 0; i < graph->plottableCount(); ++i) shown += graph->plottable(i)->visible() ? 1 : 0;
    EXPECT_EQ(shown, 5);   // the live trace and the four mask lines
    auto* verdict = window->findChild<QPushButton*>(QStringLiteral("PANEL_PASSFAIL"));
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->text().trimmed(), QStringLiteral("PASS"));
    auto* imped = window->findChild<QAbstractSpinBox*>(QStringLiteral("PANEL_IMPED"));
    ASSERT_NE(imped, nullptr);
    EXPECT_NEAR(imped->text().toDouble(), 100.0, 2.0);

    // Closing the window takes the exit path: the loop is asked to end with 0.
    window->close();
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_FALSE(p.timer.triggerTick());
    p.timer.stop();
    window.reset();
}

using test::LateServices;

// A program on the simulated Q4 in a real window with the real desktop services.
struct QtExportsTest : testing::Test {
    test::QtProgramBench b;
    Program& p = b.p;
    QtMainWindow* window = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        window = b.window;
    }
};

// Share of an image area's pixels darker than a mid grey: text drawn on a light ground.
double darkShare(const QImage& image, const QRect& area)
{
    int dark = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++all)
            if (qGray(image.pixel(x, y)) < 110) ++dark;
    return all ? double(dark) / all : 0.0;
}

// A session picture taken while the screen is dark: a PNG of the whole panel in the light
// scheme, axis text that reads on it, the caption shown and the time stamp not.
TEST_F(QtExportsTest, ASessionPictureIsALightPngOfThePanelWithTheCaption)
{
    SessionState& s = p.state.session;
    s.active = SessionKind::Quick;
    std::snprintf(s.sessionDir, sizeof s.sessionDir, "sessions/S1");
    std::filesystem::create_directories(p.workDir / "sessions/S1/readings");
    setBg(p, 0);
    const std::optional<std::string> saved = savePNG(p, ExportTo::SessionReading);
    ASSERT_TRUE(saved);
    const std::string& path = *saved;

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((p.workDir / path).string()), "PNG"));
    QtPanelView* view = window->panelView(PANEL);
    EXPECT_EQ(image.size(), view->size());

    auto* graph = window->findChild<QtGraphView*>(QStringLiteral("PANEL_WAVEFORM"));
    ASSERT_NE(graph, nullptr);
    const QPoint graphAt = graph->mapTo(view, QPoint(0, 0));
    const QRect plotArea = graph->axisRect()->rect().translated(graphAt);
    EXPECT_EQ(image.pixelColor(plotArea.topLeft() + QPoint(4, 4)), QColor(255, 255, 255));
    // The y axis' tick labels, left of the plot area: dark text on light.
    const QRect yLabels(graphAt.x() + 2, plotArea.top(), plotArea.left() - graphAt.x() - 6, plotArea.height());
    EXPECT_GT(darkShare(image, yLabels), 0.01);

    const QRect caption = window->controlWidget(PANEL, PANEL_OVERLAY)->geometry();
    const QRect stamp = window->controlWidget(PANEL, PANEL_TIMESTAMP)->geometry();
    EXPECT_GT(darkShare(image, caption), 0.01);
    EXPECT_EQ(darkShare(image, stamp), 0.0);

    // The screen is dark again, with the time stamp and without the caption.
    window->syncNow();
    EXPECT_EQ(graph->axisRect()->backgroundBrush().color(), QColor(32, 32, 32));
    EXPECT_FALSE(window->controlWidget(PANEL, PANEL_OVERLAY)->isVisible());
    EXPECT_TRUE(window->controlWidget(PANEL, PANEL_TIMESTAMP)->isVisible());
}

// Without a printer the printer dialog still offers printing to a PDF file, and the panel comes
// out on one page.
TEST_F(QtExportsTest, PrintingToAPdfFileMakesOnePage)
{
    const QString pdf = QString::fromStdString((p.workDir / "panel.pdf").string());
    bool offered = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QPrintDialog*>(top);
            if (!dialog || !dialog->isVisible()) continue;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            offered = name != nullptr && name->isEnabled();
            if (name) name->setText(pdf);
            dialog->accept();
            return;
        }
    });
    hand.start(0);
    p.ui.menuSelected(MENUBAR_FILE_PRINT);
    hand.stop();

    EXPECT_TRUE(offered);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    EXPECT_EQ(getBg(p.ui), 0);
}

TEST(QtProgram, ASignalWhileTheTicksFatalPopupIsUpEndsTheProgramWithTheFatalStatus)
{
    const sim::SimOptions o = test::unpluggedAfterStartUp();
    ManualClock clock;
    sim::SimulatedInstrument instrument(clock, o);
    LateServices services;
    Program p(instrument, clock, services);
    loadInterface(p);
    registerCallbacks(p);
    QtProgramWindow view(p, services);
    QtMainWindow& window = view.window;
    window.show();
    ASSERT_EQ(startInstrument(p), 1);
    // The program's own signal handling, as kelvaro sets it up.
    QtSignalBridge stopSignals([&p] { p.ui.panelEvent(PANEL, UiEvent::Close); });
    startAcqTimer(p, AsyncTimer::Mode::Manual);

    // Once the tick's popup is up, SIGTERM; nobody presses its OK.
    QString seen;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible() || !seen.isEmpty()) continue;
            seen = box->windowTitle();
            std::raise(SIGTERM);
        }
    });
    hand.start(0);
    QTimer::singleShot(0, [&] { p.timer.triggerTick(); });
    int code = 0;
    {
        test::Watchdog dog("a signal while the tick's popup is up");
        code = window.run();
    }
    hand.stop();

    EXPECT_EQ(seen, QStringLiteral("Error #3012"));
    EXPECT_EQ(code, kExitFatal);
    p.desktop.shutDown();
    p.timer.stop();
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
}

}  // namespace
}  // namespace kelvaro
