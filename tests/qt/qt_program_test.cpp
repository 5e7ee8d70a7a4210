// The running program in its window, on the simulated instrument and Qt's offscreen platform.
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include "core/program.h"
#include "core/startup.h"
#include "instrument/sim/simulated_instrument.h"
#include "sim_bench.h"
#include "ui/callbacks.h"
#include "ui/panel_ids.h"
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

}  // namespace
}  // namespace kelvaro
