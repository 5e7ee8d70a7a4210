// Start-up on the simulated instrument, and the one-second tick with the manual clock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "instrument/calibration.h"
#include "instrument/protocol.h"
#include "instrument/serial_link.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/callbacks.h"
#include "program/program.h"
#include "program/startup.h"
#include "program/timer_protocol.h"
#include "sim_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

using Bench = test::ProgramBench;

TEST(StartUp, OnTheSimulatedQ4ReadsTheDifferentialCouponAndPasses)
{
    Bench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERSION), "Kelvaro v2.7.1 / Q4");
    EXPECT_EQ(b.log().rfind("> Initializing...DONE!\n", 0), 0u) << b.log();
    const double z = p.ui.getDouble(PANEL, PANEL_IMPED);
    EXPECT_NEAR(z, 100.0, 2.0);
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    EXPECT_EQ(p.state.mask.passMask, 1);

    // The mask, the live trace and both cursors on it, at samples 333 and 667.
    const PlotHandles& h = p.state.plots;
    EXPECT_NE(h.upperLimitPlot, 0);
    ASSERT_NE(h.livePlot, 0);
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 5);
    GraphState g;
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    EXPECT_EQ(g.cursors[0].plot, h.livePlot);
    EXPECT_EQ(g.cursors[0].index, 333);
    EXPECT_EQ(g.cursors[1].index, 667);
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_CURSOR1).find(" in  |  "), 7u);
    EXPECT_EQ(getLED(p.ui), 0);
    // No settings file yet: no error, and the model's values stand.
    EXPECT_NE(b.log().find("> No user.ini found. Using the model's defaults.\n"), std::string::npos);
    EXPECT_EQ(b.log().find("ERROR"), std::string::npos) << b.log();
    EXPECT_TRUE(std::filesystem::is_directory(p.workDir / "sessions"));
    EXPECT_TRUE(b.desktop.asked.empty());
    // The dielectric field shows the value the acquisitions used, so exit saves what was used.
    EXPECT_DOUBLE_EQ(p.state.settings.dielK, 2.3);
    EXPECT_DOUBLE_EQ(getDiel(p.ui), 2.3);
}

TEST(StartUp, EveryModelReadsItsDefaultCouponAndPasses)
{
    for (const char* model : {"Q2", "Q4", "Q8", "Q12", "Q16", "Q20"}) {
        SCOPED_TRACE(model);
        Bench b(test::modelOptions(model));
        Program& p = b.start();
        ASSERT_EQ(b.result, 1);
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_VERSION), std::string("Kelvaro v2.7.1 / ") + model);
        EXPECT_NEAR(p.ui.getDouble(PANEL, PANEL_IMPED), 100.0, 2.0);
        EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    }
}

// The commands on the wire, each with its argument block.
struct Command {
    char name;
    std::vector<uint8_t> args;
};

std::vector<Command> commands(const test::TapLink& tap)
{
    std::vector<Command> out;
    for (const auto& w : tap.writes) {
        if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') out.push_back({static_cast<char>(w[0]), {}});
        else if (!out.empty()) out.back().args = w;
    }
    return out;
}

TEST(StartUp, TalksToTheInstrumentInOrder)
{
    Bench b;
    Program& p = b.start();
    const std::vector<Command> cmds = commands(b.tap);
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].name, 'i');   // the open identifies the instrument

    using Ports = std::pair<uint8_t, uint8_t>;
    const std::vector<Ports> expected = {
        {5, 10},                       // initDevice: the last selected ports
        {5, 10}, {0, 0}, {6, 12},      // model probes: pair 2, pair 7, pair 1 (absent on a Q4)
        {5, 10}, {5, 11},              // first calibration of pair 2
        {5, 10}, {5, 11},              // acquire(0): differential, even sampler first
        {5, 10}, {5, 11},              // acquire(1)
    };
    EXPECT_EQ(b.tap.portSelections(), expected);

    // Each acquisition of a sampler: the offset record at 0, then (first of eight) a settling
    // record at the window start, then the record: start 11570 + calDelay, 4 ticks a sample.
    const int start = 11570 + p.instrument.cal.calDelay;
    const int end = start + 1024 * 4;
    const std::vector<uint8_t> atZero{0, 0, 0, 0};
    const std::vector<uint8_t> settle{uint8_t((start >> 1) >> 8), uint8_t((start >> 1) & 0xFF),
                                      uint8_t((start >> 1) >> 8), uint8_t((start >> 1) & 0xFF)};
    const std::vector<uint8_t> record{uint8_t((start >> 1) >> 8), uint8_t((start >> 1) & 0xFF),
                                      uint8_t((end >> 1) >> 8), uint8_t((end >> 1) & 0xFF)};
    EXPECT_EQ(p.state.wfm.increment, 4);
    int selections = 0;
    size_t k = 0;
    while (k < cmds.size() && selections < 7) selections += cmds[k++].name == 'p';
    for (int acquisition = 0; acquisition < 4; ++acquisition) {
        SCOPED_TRACE(acquisition);
        const std::vector<char> names{'a', 'r', 'a', 'r', 'a', 'r'};
        ASSERT_LE(k + 6, cmds.size());
        for (size_t j = 0; j < 6; ++j) EXPECT_EQ(cmds[k + j].name, names[j]);
        EXPECT_EQ(cmds[k].args, atZero);
        EXPECT_EQ(cmds[k + 2].args, settle);
        EXPECT_EQ(cmds[k + 4].args, record);
        k += 6;
        if (acquisition < 3) {
            EXPECT_EQ(cmds[k++].name, 'p');
        }
    }
    EXPECT_EQ(k, cmds.size());

    // Stale input is thrown away just before each command, every one of which expects an
    // answer, and at no other time.
    std::vector<size_t> commandWrites;
    for (size_t i = 0; i < b.tap.writes.size(); ++i)
        if (b.tap.writes[i].size() == 1 && std::string("ipar").find(char(b.tap.writes[i][0])) != std::string::npos)
            commandWrites.push_back(i);
    EXPECT_EQ(b.tap.discards, commandWrites);
}

TEST(StartUp, NoInstrumentShowsError1001AndStops)
{
    sim::SimOptions o;
    o.fault = sim::Fault::NoDevice;
    Bench b(o);
    b.start();
    EXPECT_EQ(b.result, -1);
    ASSERT_EQ(b.desktop.asked.size(), 1u);
    EXPECT_EQ(b.desktop.asked[0].title, "Error #1001");
    EXPECT_EQ(b.desktop.asked[0].text, "Could not initialize the RIR Ezidozev.");
    EXPECT_TRUE(b.tap.writes.empty());
    EXPECT_EQ(b.log(), "> Initializing...");
}

TEST(StartUp, ADevicePathThatIsNotATerminalGetsError1001SayingWhyAndIsNotWrittenTo)
{
    { std::ofstream("capture.bin") << "measurements"; }
    ManualClock clock;
    SerialLink link("capture.bin", clock);
    ScriptedDesktop desktop;
    Program p(link, clock, desktop);
    loadInterface(p);
    EXPECT_EQ(startInstrument(p), -1);
    ASSERT_EQ(desktop.asked.size(), 1u);
    EXPECT_EQ(desktop.asked[0].title, "Error #1001");
    EXPECT_EQ(desktop.asked[0].text, "Could not initialize the RIR Ezidozev.\n\n"
                                     "capture.bin is not a serial device (not a character device).");
    std::ifstream in("capture.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "measurements");
}

TEST(StartUp, AStopSignalEndsStartUpAtOnceAndTheExitLeavesTheSettingsFileAlone)
{
    Bench b;
    b.p.ending.stopSignalled = [] { return true; };   // SIGTERM arrived just after the device opened
    Program& p = b.start();
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.instrument.recordsAnswered(), 0);
    EXPECT_LT(b.clock.nowMicros(), 1000000);     // no settling waits either
    EXPECT_TRUE(b.desktop.asked.empty());
    exitProgram(p);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_FALSE(std::filesystem::exists("user.ini"));
}

// The ID of a process that has ended.
long endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Start-up removes what writes killed in a run before left behind: its own temporary files
// whose process has ended, in its folders, and nothing else.
TEST(StartUp, TemporaryFilesOfAnEndedRunAreRemovedAndNothingElse)
{
    namespace fs = std::filesystem;
    const std::string ended = std::to_string(endedProcess());
    const auto temp = [&](const std::string& name, const std::string& pid, int n) {
        return "." + name + ".tmp-" + pid + "-" + std::to_string(n);
    };
    const std::vector<std::string> removed = {
        temp("user.ini", ended, 0),
        "settings/" + temp("bench.ini", ended, 1),
        "waveforms/" + temp("20261216_093007.kelvaro", ended, 2),
        "images/" + temp("C17.png", ended, 3),
        "datalogs/" + temp("C17.csv", ended, 4),
        "definitions/" + temp("board.txt", ended, 5),
        "sessions/Lot 42/" + temp("B 1_report.docx", ended, 6),
        "sessions/Lot 42/readings/" + temp("B 1_20261214_090507-0.png", ended, 7),
    };
    const std::vector<std::string> kept = {
        "waveforms/" + temp("w.kelvaro", std::to_string(::getpid()), 0),   // this run's own
        "datalogs/" + temp("a.csv", std::to_string(::getppid()), 0),       // a process that runs
        "datalogs/a.csv.tmp-" + ended + "-0",
        "datalogs/" + temp("a.csv", ended, 0) + "x",
        "datalogs/keep.csv",
        "other/" + temp("a.csv", ended, 0),                               // not a folder of ours
        "sessions/" + temp("a.csv", ended, 0),
        "sessions/Lot 42/readings/deeper/" + temp("a.png", ended, 0),
    };
    for (const std::vector<std::string>* files : {&removed, &kept})
        for (const std::string& f : *files) {
            fs::create_directories(fs::path(f).parent_path().empty() ? "." : fs::path(f).parent_path());
            std::ofstream(f) << "half";
        }
    // A folder and a link of the same naming are not files a write left.
    const std::string folder = "images/" + temp("folder", ended, 8);
    const std::string link = "images/" + temp("link", ended, 9);
    fs::create_directories(folder);
    fs::create_symlink("../datalogs/keep.csv", link);

    Bench b;
    b.start();
    ASSERT_EQ(b.result, 1);
    for (const std::string& f : removed)
        EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string& f : kept)
        EXPECT_EQ(test::readFile(f), "half") << f;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(StartUp, AFailedFirstCalibrationEndsTheFirstLineWithFailed)
{
    sim::SimOptions o;
    o.fault = sim::Fault::Silent;
    Bench b(o);
    b.start();
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.log().rfind("> Initializing...FAILED!\n", 0), 0u) << b.log();
}

using TickTest = test::TickingBench;

TEST_F(TickTest, FirstTickRecalibratesSilentlyAndAutoAcquisitionAcquiresEveryTick)
{
    ASSERT_EQ(getAutoAcq(p.ui), 1);
    const std::string log = b.log();
    Seen t = tick();
    EXPECT_TRUE(t.calibrated);
    EXPECT_TRUE(t.acquired);
    EXPECT_EQ(b.log(), log);                    // silent
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::None);
    EXPECT_EQ(p.state.timer.timerLock.load(), 0);

    // Every tick acquires; the calibration is renewed on the first tick after 30 s.
    int ticks = 0;
    while (!(t = tick()).calibrated && ticks < 60) {
        EXPECT_TRUE(t.acquired);
        ++ticks;
    }
    EXPECT_TRUE(t.acquired);
    // Each tick takes its second plus the acquisition's 0.1 s wait; a recalibration adds its
    // waits, so the renewal comes with the first tick past 30 s.
    EXPECT_GE(ticks, 25);
    EXPECT_LE(ticks, 30);
    EXPECT_GT(checkCalTime(p.instrument), 0.0);
}

TEST_F(TickTest, OnRequestOnlyAndTwoRequestsGiveOneAcquisitionATickLater)
{
    tick();   // the first, silent recalibration
    autoAcquire(0);
    // No request: no traffic at all.
    for (int i = 0; i < 3; ++i) {
        const Seen t = tick();
        EXPECT_FALSE(t.calibrated || t.acquired);
        EXPECT_EQ(t.records, 0);
    }
    // One request: the next tick acquires (its calibration is fresh).
    acquireRequest(p.state.timer, p.ui);
    Seen t = tick();
    EXPECT_TRUE(t.acquired);
    EXPECT_FALSE(t.calibrated);
    // Two requests within one second: one tick counts down, the next acquires once.
    acquireRequest(p.state.timer, p.ui);
    acquireRequest(p.state.timer, p.ui);
    EXPECT_FALSE(tick().acquired);
    EXPECT_TRUE(tick().acquired);
    EXPECT_FALSE(tick().acquired);
    // A channel request recalibrates silently before acquiring; a calibration request reports.
    channelRequest(p.state.timer);
    t = tick();
    EXPECT_TRUE(t.calibrated && t.acquired);
    const std::string log = b.log();
    calibrationRequest(p.state.timer);
    t = tick();
    EXPECT_TRUE(t.calibrated && t.acquired);
    EXPECT_EQ(b.log(), log + "> Recalibration... DONE!\n");
    // An acquisition request renews a calibration older than 30 s first.
    b.clock.advance(31.0);
    acquireRequest(p.state.timer, p.ui);
    t = tick();
    EXPECT_TRUE(t.calibrated && t.acquired);
}

TEST_F(TickTest, TheLogButtonIsLeftAsItIsWhileATickRuns)
{
    // LOG waits for a running tick itself; dimmed during every acquisition, most clicks on it
    // would be lost.
    for (const bool dimmed : {false, true}) {
        p.ui.setDimmed(PANEL, PANEL_LOGDATA, dimmed);
        int changes = 0;
        p.ui.setObserver([&] { changes += p.ui.isDimmed(PANEL, PANEL_LOGDATA) != dimmed; });
        tick();
        p.ui.setObserver(nullptr);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(p.ui.isDimmed(PANEL, PANEL_LOGDATA), dimmed);
    }
}

TEST_F(TickTest, AChannelMenuItemRecalibratesItsPairBeforeTheNextAcquisition)
{
    registerCallbacks(p);
    tick();
    b.instrument.setFixture(sim::Fixture::CouponSingleEnded);   // the operator moves to the 50 Ohm coupon
    p.ui.menuSelected(MENUBAR_CHANNEL_CH1);
    EXPECT_EQ(getLimitMin(p.ui), 45.0);   // the differential limits halved
    EXPECT_EQ(getLimitMax(p.ui), 55.0);
    const Seen t = tick();
    EXPECT_TRUE(t.calibrated && t.acquired);
    EXPECT_NEAR(p.ui.getDouble(PANEL, PANEL_IMPED), 50.0, 1.5);
    EXPECT_EQ(p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OHM2), "Single-ended");
}

TEST(Tick, AShortRecordShowsError3012AndEndsTheProgramWithAFailure)
{
    const sim::SimOptions o = test::unpluggedAfterStartUp();
    Bench b(o);
    Program& p = b.start();
    ASSERT_TRUE(b.desktop.asked.empty());
    ASSERT_FALSE(p.ui.quitRequested());

    b.clock.advance(1.0);
    onAsyncTimer(p);
    // The even sampler of the differential pair fails first; its popup is the only one.
    const auto popups = b.desktop.askedOf(ScriptedDesktop::Kind::Message);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "Error #3012");
    EXPECT_EQ(popups[0].text, "Kelvaro received incomplete waveform data from test system.");
    EXPECT_EQ(p.ui.quitRequested(), kExitFatal);
    EXPECT_EQ(getLED(p.ui), 0);
    EXPECT_EQ(p.state.timer.timerLock.load(), 0);

    // The program is ending: a later tick does nothing, and a normal quit does not hide the failure.
    const int records = b.instrument.recordsAnswered();
    b.clock.advance(1.0);
    onAsyncTimer(p);
    EXPECT_EQ(b.desktop.asked.size(), 1u);
    EXPECT_EQ(b.instrument.recordsAnswered(), records);
    p.ui.quitUserInterface(0);
    EXPECT_EQ(p.ui.quitRequested(), kExitFatal);
}

TEST(Tick, ExitWaitsForTheRunningTickThenEndsTheLoopAndNoTickFollows)
{
    Bench b;
    Program& p = b.start();
    startAcqTimer(p, AsyncTimer::Mode::Manual);
    ASSERT_TRUE(p.timer.triggerTick());
    exitProgram(p);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    EXPECT_EQ(p.state.timer.timerLock.load(), 0);
    EXPECT_EQ(getLED(p.ui), 0);
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_FALSE(p.timer.triggerTick());
    p.timer.stop();
}

}  // namespace
}  // namespace kelvaro
