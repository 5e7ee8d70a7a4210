// The operator's callbacks beside real back-to-back ticks on the simulated instrument: the
// timer protocol keeps them apart (ThreadSanitizer checks the buffers they share).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/log_request.h"
#include "program/program.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "test_support.h"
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
    setSnap(p.ui, 1);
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
        serveLogRequest(p);   // as the event loop does once the window has caught up
    }
    p.ui.panelEvent(PANEL, UiEvent::Close);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    EXPECT_TRUE(b.desktop.asked.empty());
    const std::string verdict = p.ui.label(PANEL, PANEL_PASSFAIL);
    // A judged reading's word. The last channel picked is CH1, whose probe is in open air
    // beside the differential coupon: NO CONTACT.
    EXPECT_TRUE(verdict == " PASS " || verdict == " FAIL " || verdict == " NO CONTACT ") << verdict;
    p.timer.stop();
}

// Every kind of operator action, sessions and files included, in a random order beside
// back-to-back ticks. Nothing races or deadlocks, and every session left behind is whole: one
// log line, one picture and one CSV per reading, and a report when it had readings.
TEST(TickStress, RandomCallbacksWithSessionsAndFilesBesideBackToBackTicks)
{
    test::ProgramBench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    registerCallbacks(p);
    // The single-ended coupon's stretch reads open air on this bench: logged all the same, so
    // that sessions of both kinds get their files.
    p.state.prefs.refuseNoContact = false;
    p.timer.start(0.0, [&p] { onAsyncTimer(p); });
    test::Watchdog dog("random callbacks beside ticks");

    auto commit = [&p](int panel, int control) { p.ui.commit(panel, control); };
    auto menu = [&p](int item) { p.ui.menuSelected(item); };
    auto answer = [&b](const char* path) { b.desktop.fileAnswers = {std::string(path)}; };
    int logged = 0;
    const std::vector<std::function<void()>> actions = {
        [&] { commit(PANEL, PANEL_QUICKSESSION); },
        [&] {
            p.ui.setText(PANEL, PANEL_SERIAL, "SN-" + std::to_string(logged));
            commit(PANEL, PANEL_LOGDATA);
            ++logged;
        },
        [&] { commit(PANEL, PANEL_LOGDATA); },
        [&] { commit(PANEL, PANEL_ENDSESSION); },
        [&] { commit(PANEL, PANEL_VIEWREPORT); },
        [&] {
            commit(PANEL, PANEL_ADVANCEDSESSION);   // taken only outside a session
            if (!p.ui.isPanelVisible(SESSION)) return;
            p.ui.setText(SESSION, SESSION_ID, "LOT-" + std::to_string(logged % 3));
            p.ui.setText(SESSION, SESSION_BOARD, "BRD");
            p.ui.setText(SESSION, SESSION_COUPON1, "SE50");
            p.ui.setDouble(SESSION, SESSION_COUPON1 + 1, 50.0);
            p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 10.0);
            p.ui.setText(SESSION, SESSION_COUPON1 + 6, "DIFF100");
            p.ui.setDouble(SESSION, SESSION_COUPON1 + 7, 100.0);
            p.ui.setDouble(SESSION, SESSION_COUPON1 + 8, 10.0);
            p.ui.setInt(SESSION, SESSION_COUPON1 + 9, 1);
            commit(SESSION, SESSION_START);
            if (p.ui.isPanelVisible(SESSION)) commit(SESSION, SESSION_CANCEL);
        },
        [&] {
            p.ui.setListIndex(PANEL, PANEL_COUPONS, logged % 2);
            commit(PANEL, PANEL_COUPONS);
        },
        [&] { answer("w.kelvaro"); menu(MENUBAR_FILE_STORE); },
        [&] { answer("w.kelvaro"); menu(MENUBAR_FILE_RECALL); },
        [&] { menu(MENUBAR_FILE_CLEAR); },
        [&] { answer("s.ini"); menu(MENUBAR_FILE_SAVESETTINGS); },
        [&] { answer("s.ini"); menu(MENUBAR_FILE_LOADSETTINGS); },
        [&] { menu(MENUBAR_FILE_RESETSETTINGS); },
        [&] { answer("w.csv"); menu(MENUBAR_FILE_SAVECSV); },
        [&] { answer("w.png"); menu(MENUBAR_FILE_SAVEPNG); },
        [&] { menu(MENUBAR_FILE_PRINT); },
        [&] { menu(logged % 2 ? MENUBAR_CHANNEL_CH1 : MENUBAR_CHANNEL_DIFF); },
        [&] { menu(MENUBAR_CAL_SETZERO); },
        [&] { menu(MENUBAR_CAL_RESETZERO); },
        [&] { menu(MENUBAR_CAL_COUPONOPEN); },
        [&] { menu(MENUBAR_CAL_RESETCOUPON); },
        [&] { menu(MENUBAR_CAL_RECALIBRATE); },
        [&] { menu(logged % 2 ? MENUBAR_PLOT_LIGHT : MENUBAR_PLOT_DARK); },
        [&] {
            p.ui.setInt(PANEL, PANEL_ACQUIREMODE, logged % 2);
            commit(PANEL, PANEL_ACQUIRE);
        },
        [&] { commit(PANEL, PANEL_WAVEFORM); },
        [&] {
            p.ui.setDouble(PANEL, PANEL_DIEL, logged % 2 ? 2.3 : 2.5);
            commit(PANEL, PANEL_DIEL);
        },
    };

    std::mt19937 random(20261215);
    std::uniform_int_distribution<size_t> pick(0, actions.size() - 1);
    for (int i = 0; i < 400; ++i) {
        actions[pick(random)]();
        ASSERT_FALSE(p.timer.isSuspended()) << "step " << i;
        const long seen = p.timer.ticksFinished();
        while (p.timer.ticksFinished() < seen + 1) p.desktop.serveRequests();
        serveLogRequest(p);   // as the event loop does once the window has caught up
    }
    p.ui.panelEvent(PANEL, UiEvent::Close);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    p.timer.stop();

    namespace fs = std::filesystem;
    int sessions = 0;
    for (const auto& dir : fs::directory_iterator(p.workDir / "sessions")) {
        for (const auto& f : fs::directory_iterator(dir.path())) {
            const std::string name = f.path().filename().string();
            if (!name.ends_with("_log.csv")) continue;
            ++sessions;
            const size_t readings = test::lines(test::readFile(f.path())).size() - 1;
            size_t pictures = 0, csvs = 0;
            for (const auto& r : fs::directory_iterator(dir.path() / "readings")) {
                pictures += r.path().extension() == ".png";
                csvs += r.path().extension() == ".csv";
            }
            SCOPED_TRACE(f.path().string());
            EXPECT_GT(readings, 0u);   // a session closed without readings leaves nothing
            EXPECT_EQ(pictures, readings);
            EXPECT_EQ(csvs, readings);
            const std::string report = name.substr(0, name.size() - 8) + "_report.docx";
            EXPECT_TRUE(fs::exists(dir.path() / report));
        }
    }
    EXPECT_GT(sessions, 1);
}

}  // namespace
}  // namespace kelvaro
