// The exit path (closing the main panel, which SIGINT and SIGTERM also take) in the states where
// it used to go wrong: while a popup is up, before start-up has loaded the settings, and with a
// save that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/callbacks.h"
#include "program/log_reading.h"
#include "program/program.h"
#include "program/session.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

using Bench = test::ProgramBench;
using test::readFile;

// The operator's own "user.ini", saved by a program that ran normally.
std::string saveOperatorSettings()
{
    Bench b;
    Program& p = b.start();
    setChan(p, kChanCh1);
    setSnap(p.ui, 1);
    EXPECT_EQ(saveSettings(p, 1), 1);
    return readFile("user.ini");
}

TEST(ExitPath, ClosedWhileTheTicksFatalPopupIsUpEndsWithTheFatalStatus)
{
    const sim::SimOptions o = test::unpluggedAfterStartUp();
    Bench b(o);
    Program& p = b.start();
    registerCallbacks(p);
    startAcqTimer(p, AsyncTimer::Mode::Manual);
    // The signal arrives while the popup the tick asked for is up: the GUI thread runs the
    // exit path from inside that popup, and the tick waits for the popup to be answered.
    b.desktop.onMessage = [&](const std::string&) { p.ui.panelEvent(PANEL, UiEvent::Close); };

    {
        test::Watchdog dog("exit from inside the tick's popup");
        ASSERT_TRUE(p.timer.triggerTick());
        // The GUI thread's loop: answers what the tick hands over until the tick has ended.
        while (p.timer.ticksFinished() < 1) {
            p.desktop.serveRequests();
            p.desktop.waitForRequest(1000);
        }
    }
    ASSERT_EQ(b.desktop.asked.size(), 1u);
    EXPECT_EQ(b.desktop.asked[0].title, "Error #3012");
    EXPECT_EQ(p.ui.quitRequested(), kExitFatal);   // the fatal error came first
    EXPECT_TRUE(p.timer.isSuspended());
    EXPECT_FALSE(p.timer.triggerTick());
    p.timer.stop();
}

TEST(ExitPath, ClosedBeforeStartUpLoadedTheSettingsLeavesTheFileAlone)
{
    const std::string operators = saveOperatorSettings();
    struct Case {
        const char* name;
        sim::Fault fault;
        const char* popup;
    };
    for (const Case& c : {Case{"no instrument", sim::Fault::NoDevice, "Error #1001"},
                          Case{"silent instrument", sim::Fault::Silent, "Error #3012"}}) {
        SCOPED_TRACE(c.name);
        sim::SimOptions o;
        o.fault = c.fault;
        Bench b(o);
        registerCallbacks(b.p);
        b.desktop.onMessage = [&](const std::string&) { b.p.ui.panelEvent(PANEL, UiEvent::Close); };
        b.start();
        ASSERT_EQ(b.desktop.asked.size(), 1u);
        EXPECT_EQ(b.desktop.asked[0].title, c.popup);
        EXPECT_EQ(b.p.ui.quitRequested(), kExitFatal);
        EXPECT_EQ(readFile("user.ini"), operators);
    }
}

bool stopSignal = false;

TEST(ExitPath, ASignalDuringTheExternalCalibrationDialogueEndsItWithoutMoreInstrumentWork)
{
    Bench b;
    Program& p = b.start();
    registerCallbacks(p);
    p.ending.stopSignalled = [] { return stopSignal; };
    stopSignal = false;
    // At the dialogue's first instruction the signal arrives, and the exit path runs from inside
    // that popup (the operator never moves the probes).
    int64_t signalledAt = -1;
    int records = 0;
    b.desktop.onConfirm = [&](const std::string& title) {
        if (signalledAt >= 0 || !title.starts_with("Step 1 of 4")) return;
        stopSignal = true;
        signalledAt = b.clock.nowMicros();
        records = b.instrument.recordsAnswered();
        p.ui.panelEvent(PANEL, UiEvent::Close);
    };
    p.ui.menuSelected(MENUBAR_CAL_EXTCAL);
    ASSERT_GE(signalledAt, 0);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_EQ(b.instrument.recordsAnswered(), records);
    EXPECT_LT(b.clock.nowMicros() - signalledAt, 1000000);   // no settling waits for nothing
    stopSignal = false;
}

TEST(ExitPath, AFailedSaveAtExitIsReportedOnStandardErrorAndEndsWithAFailure)
{
    const std::string operators = saveOperatorSettings();
    Bench b;
    Program& p = b.start();
    setChan(p, kChanDiff);
    p.fileFaults.rename = true;
    testing::internal::CaptureStderr();
    exitProgram(p);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kelvaro: ERROR #2214: Error closing settings save file. The settings were not saved to " +
                       (p.workDir / "user.ini").string() + ".\n");
    EXPECT_EQ(p.ui.quitRequested(), 1);
    EXPECT_EQ(readFile("user.ini"), operators);

    // A save that works ends normally, and says nothing.
    Bench ok;
    testing::internal::CaptureStderr();
    exitProgram(ok.start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ok.p.ui.quitRequested(), 0);
}

// Exit Program and closing the window with a session whose report cannot be written (its name
// is taken by a directory): said on standard error, where it is seen, and a failure status.
TEST(ExitPath, AReportThatCannotBeWrittenAtExitIsReportedOnStandardErrorAndEndsWithAFailure)
{
    const std::function<void(Program&)> exits[] = {
        [](Program& p) { p.ui.menuSelected(MENUBAR_FILE_EXIT); },
        [](Program& p) { p.ui.panelEvent(PANEL, UiEvent::Close); },
    };
    for (const auto& exit : exits) {
        Bench b;
        Program& p = b.start();
        registerCallbacks(p);
        ASSERT_EQ(startQuickSession(p), 1);
        ASSERT_EQ(logData(p), 1);
        const std::filesystem::path dir = p.workDir / "sessions/20261214_090507";
        std::filesystem::create_directory(dir / "_report.docx");
        testing::internal::CaptureStderr();
        exit(p);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kelvaro: ERROR #2051: Cannot write report. Please verify that the session directory can be written. "
                  "The session in " + dir.string() + " was closed without its report; kelvaro --report \"" +
                      (dir / "_log.csv").string() + "\" makes it.\n");
        EXPECT_EQ(p.ui.quitRequested(), 1);
        EXPECT_EQ(p.state.session.active, SessionKind::None);
        EXPECT_TRUE(std::filesystem::exists("user.ini"));   // the settings are saved all the same
        std::filesystem::remove_all(p.workDir / "sessions");
    }
}

}  // namespace
}  // namespace kelvaro
