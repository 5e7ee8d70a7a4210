// The operator's callbacks beside real back-to-back ticks on the simulated instrument: the
// timer protocol keeps them apart (ThreadSanitizer checks the buffers they share).
#include <gtest/gtest.h>

#include <string>

#include "core/program.h"
#include "core/startup.h"
#include "instrument/sim/simulated_instrument.h"
#include "settings/accessors.h"
#include "sim_bench.h"
#include "ui/callbacks.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

TEST(TickStress, CallbacksBesideBackToBackTicks)
{
    test::ProgramBench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    registerCallbacks(p);
    setSnap(p, 1);
    p.timer.start(0.0, [&p] { onAsyncTimer(p); });   // no pause between ticks

    for (int i = 0; i < 120; ++i) {
        switch (i % 8) {
        case 0: p.ui.menuSelected(i % 16 == 0 ? MENUBAR_CHANNEL_CH1 : MENUBAR_CHANNEL_DIFF); break;
        case 1: p.ui.commit(PANEL, PANEL_WAVEFORM); break;
        case 2:
            p.ui.setDouble(PANEL, PANEL_LIMITMIN, 85.0 + i % 5);
            p.ui.commit(PANEL, PANEL_LIMITMIN);
            break;
        case 3:
            p.ui.setDouble(PANEL, PANEL_DIEL, i % 2 ? 2.3 : 2.23);
            p.ui.commit(PANEL, PANEL_DIEL);
            break;
        case 4:
            p.ui.setDouble(PANEL, PANEL_XEND, 150.0 + i % 3);
            p.ui.commit(PANEL, PANEL_XEND);
            break;
        case 5: p.ui.menuSelected(i % 16 == 5 ? MENUBAR_PLOT_LIGHT : MENUBAR_PLOT_DARK); break;
        case 6:
            p.ui.setInt(PANEL, PANEL_ACQUIREMODE, i % 3 == 0);
            p.ui.commit(PANEL, PANEL_ACQUIRE);
            break;
        default:
            p.ui.setDouble(PANEL, PANEL_FILTERWIDTH, 100 + i);
            p.ui.commit(PANEL, PANEL_FILTERWIDTH);
            break;
        }
        // Let some ticks run between the callbacks.
        const long seen = p.timer.ticksFinished();
        while (p.timer.ticksFinished() < seen + 1) p.desktop.serveRequests();
    }
    p.ui.panelEvent(PANEL, UiEvent::Close);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    EXPECT_TRUE(b.desktop.asked.empty());
    const std::string verdict = p.ui.label(PANEL, PANEL_PASSFAIL);
    EXPECT_TRUE(verdict == " PASS " || verdict == " FAIL ") << verdict;
    p.timer.stop();
}

}  // namespace
}  // namespace kelvaro
