// The running program in its window, on the simulated instrument and Qt's offscreen platform.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/program.h"
#include "core/startup.h"
#include "instrument/sim/simulated_instrument.h"
#include "settings/accessors.h"
#include "sim_bench.h"
#include "ui/callbacks.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_bench_window.h"
#include "ui/qt/qt_desktop.h"
#include "ui/qt/qt_graph_view.h"
#include "ui/qt/qt_main_window.h"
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

// Desktop services for a program whose window is made after it: calls go to the window's.
struct LateServices final : DesktopServices {
    DesktopServices* target = nullptr;
    void messagePopup(const std::string& t, const std::string& x) override { target->messagePopup(t, x); }
    int confirmPopup(const std::string& t, const std::string& x) override { return target->confirmPopup(t, x); }
    std::optional<std::string> fileSelectPopup(const FileDialogRequest& r) override { return target->fileSelectPopup(r); }
    bool savePanelPicture(int panel, const std::string& path) override { return target->savePanelPicture(panel, path); }
    int printPanel(int panel, const PrintRequest& r) override { return target->printPanel(panel, r); }
    bool openDocument(const std::string& path) override { return target->openDocument(path); }
};

TEST(QtProgram, ExternalCalibrationIsWalkedThroughWithTheBenchWindow)
{
    ManualClock clock;
    sim::SimulatedInstrument instrument(clock);
    LateServices services;
    Program p(instrument, clock, services);
    loadInterface(p);
    registerCallbacks(p);
    QtMainWindow window(p.ui);
    QtDesktop desktop(window);
    services.target = &desktop;
    window.show();
    ASSERT_EQ(startInstrument(p), 1);
    QtBenchWindow bench(instrument.fixture(), [&](sim::Fixture f) { instrument.setFixture(f); });
    bench.show();

    // The operator: at each popup, moves the probes on the bench as it says, then answers it.
    auto put = [&](sim::Fixture f) {
        bench.findChild<QRadioButton*>(QString::fromUtf8(sim::fixtureName(f)))->click();
    };
    std::vector<QString> titles;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible()) continue;
            const QString title = box->windowTitle();
            titles.push_back(title);
            if (title.contains(QStringLiteral("OPEN"))) put(sim::Fixture::ProbeOpen);
            else if (title.startsWith(QStringLiteral("Connect differential"))) put(sim::Fixture::Load100Differential);
            else if (title.startsWith(QStringLiteral("Connect single-ended"))) put(sim::Fixture::Load50SingleEnded);
            (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok))->click();
            return;
        }
    });
    hand.start(0);
    p.ui.menuSelected(MENUBAR_CAL_EXTCAL);
    hand.stop();

    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Starting external calibration"),
                                            QStringLiteral("Leave differential probe in OPEN"),
                                            QStringLiteral("Connect differential probe to LOAD RESISTOR"),
                                            QStringLiteral("Leave single-ended probe in OPEN"),
                                            QStringLiteral("Connect single-ended probe to LOAD RESISTOR")}));
    EXPECT_EQ(getExtCal(p), 1);
    const std::string log = p.ui.getText(PANEL, PANEL_MESSAGE);
    EXPECT_EQ(log.substr(log.rfind("> ")), "> External calibration... DONE!\n");

    // The recalibration the menu item asked for installs the kept values: the load reads 100.
    put(sim::Fixture::Load100Differential);
    clock.advance(1.0);
    onAsyncTimer(p);
    window.syncNow();
    auto* imped = window.findChild<QAbstractSpinBox*>(QStringLiteral("PANEL_IMPED"));
    ASSERT_NE(imped, nullptr);
    EXPECT_NEAR(imped->text().toDouble(), 100.0, 1.0);
}

}  // namespace
}  // namespace kelvaro
