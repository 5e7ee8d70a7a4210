#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "program/program.h"
#include "program/timer_protocol.h"
#include "test_support.h"

namespace kelvaro {
namespace {

using Kind = ScriptedDesktop::Kind;

struct TickFixture : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    ScriptedDesktop services;
    std::unique_ptr<Program> p = std::make_unique<Program>(link, clock, services);
    std::atomic<int> wakes{0};

    void SetUp() override
    {
        p->ui.loadPanel(PANEL);
        p->desktop.setWakeGui([this] { ++wakes; });
    }

    // A tick that marks itself as the real one does and asks the operator twice.
    void startTick(int* answer)
    {
        p->timer.start(1.0, [this, answer] {
            p->state.timer.timerLock = 1;
            p->ui.setInt(PANEL, PANEL_LED, 1);
            p->desktop.messagePopup("Error #3012", "Kelvaro received incomplete waveform data from test system.");
            *answer = p->desktop.confirmPopup("Set End of Probe", "Do you want to continue?");
            p->ui.setInt(PANEL, PANEL_LED, 0);
            p->state.timer.timerLock = 0;
        }, AsyncTimer::Mode::Manual);
    }
};

// The GUI thread suspends the timer and waits for the running tick while that tick waits
// for the GUI thread to answer its popups: the waiting loop answers them, and both finish.
TEST_F(TickFixture, TickPopupIsAnsweredWhileTheGuiThreadWaitsForTheTick)
{
    int answer = -1;
    services.confirmAnswers = {0};
    startTick(&answer);
    ASSERT_TRUE(p->timer.triggerTick());
    while (p->timer.ticksStarted() == 0) std::this_thread::yield();
    p->timer.suspend();
    waitForTick(*p);

    EXPECT_EQ(p->state.timer.timerLock.load(), 0);
    EXPECT_EQ(p->ui.getInt(PANEL, PANEL_LED), 0);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(services.asked.size(), 2u);
    EXPECT_EQ(services.asked[0].kind, Kind::Message);
    EXPECT_EQ(services.asked[0].title, "Error #3012");
    EXPECT_EQ(services.asked[1].kind, Kind::Confirm);
    EXPECT_GE(wakes.load(), 2);    // each hand-over also woke the event loop
}

// Popups asked on the GUI thread go straight through; after shut-down a tick's popup gets
// the answer of a cancelled dialogue instead of waiting for a loop that no longer runs.
TEST_F(TickFixture, GuiThreadCallsGoStraightThroughAndShutDownReleasesTheTick)
{
    services.fileAnswers = {std::string("/tmp/a.ini")};
    FileDialogRequest request{"settings", "user.ini", "*.ini", "Save Settings", true, true};
    EXPECT_EQ(p->desktop.fileSelectPopup(request), std::optional<std::string>("/tmp/a.ini"));
    EXPECT_EQ(p->desktop.fileSelectPopup(request), std::nullopt);    // queue dry: cancelled
    ASSERT_EQ(services.askedOf(Kind::FileDialog).size(), 2u);
    EXPECT_EQ(services.asked[0].dialog.defaultDirectory, "settings");
    EXPECT_EQ(services.asked[0].dialog.defaultName, "user.ini");
    EXPECT_EQ(wakes.load(), 0);

    int answer = -1;
    startTick(&answer);
    p->desktop.shutDown();
    EXPECT_TRUE(p->timer.tickNow());
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(services.asked.size(), 2u);    // nothing more was shown
}

TEST(ScriptedDesktop, PictureIsAValidPngUnlessToldToFail)
{
    ScriptedDesktop d;
    d.pictureAnswers = {true, false};
    const std::string png = d.panelPicture(PANEL);
    EXPECT_EQ(d.panelPicture(PANEL), "");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(d.askedOf(Kind::Picture).size(), 2u);
}

}  // namespace
}  // namespace kelvaro
