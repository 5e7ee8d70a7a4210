// The operator's callbacks on a started program: what each posts for the next tick, and how
// they keep clear of a running tick.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/program.h"
#include "program/session.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"
#include "ui/panel_resource.h"
#include "ui/scripted_desktop.h"

namespace kelvaro {
namespace {

struct CallbacksTest : test::TickingBench {
    void SetUp() override
    {
        ASSERT_EQ(b.result, 1);
        registerCallbacks(p);
        startAcqTimer(p, AsyncTimer::Mode::Manual);
        tick();   // the first, silent recalibration
        setFilter(p.ui, 1);   // the filter width field takes edits only with the filter on
    }
    void TearDown() override { p.timer.stop(); }

    void commit(int control) { p.ui.commit(PANEL, control); }
    void menu(int item) { p.ui.menuSelected(item); }
    void clearRequests()
    {
        p.state.timer.calRequest = CalRequest::None;
        p.state.timer.asyncAcqCount = 0;
    }
};

enum class Posts { Nothing, Acquire, Channel, Calibration };

struct RequestCase {
    const char* name;
    std::function<void(CallbacksTest&)> act;
    Posts posts;
};

// What each callback leaves for the next tick, with automatic acquisition on and off. An
// acquisition request is posted only with it off (every tick acquires anyway); a channel or
// calibration request always.
TEST_F(CallbacksTest, EachCallbackPostsItsRequestAndLeavesTheTimerRunning)
{
    const RequestCase cases[] = {
        {"ACQUIRE", [](CallbacksTest& t) { t.commit(PANEL_ACQUIRE); }, Posts::Acquire},
        {"averaging", [](CallbacksTest& t) { t.commit(PANEL_AVERAGING); }, Posts::Acquire},
        {"dielectric", [](CallbacksTest& t) { t.commit(PANEL_DIEL); }, Posts::Acquire},
        {"filter width", [](CallbacksTest& t) { t.commit(PANEL_FILTERWIDTH); }, Posts::Acquire},
        {"filter switch", [](CallbacksTest& t) { t.commit(PANEL_FILTER); }, Posts::Acquire},
        {"window start", [](CallbacksTest& t) { t.commit(PANEL_XSTART); }, Posts::Acquire},
        {"window end", [](CallbacksTest& t) { t.commit(PANEL_XEND); }, Posts::Acquire},
        {"coupon start", [](CallbacksTest& t) { t.commit(PANEL_COUPONSTART); }, Posts::Acquire},
        {"coupon end", [](CallbacksTest& t) { t.commit(PANEL_COUPONEND); }, Posts::Acquire},
        {"lower limit", [](CallbacksTest& t) { t.commit(PANEL_LIMITMIN); }, Posts::Acquire},
        {"upper limit", [](CallbacksTest& t) { t.commit(PANEL_LIMITMAX); }, Posts::Acquire},
        {"Set Zero Reference", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_SETZERO); }, Posts::Acquire},
        {"Reset Zero", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_RESETZERO); }, Posts::Acquire},
        {"Find Coupon End", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_COUPONOPEN); }, Posts::Acquire},
        {"Reset Coupon", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_RESETCOUPON); }, Posts::Acquire},
        {"Store Waveform", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_STORE); }, Posts::Acquire},
        {"Recall Waveform", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_RECALL); }, Posts::Acquire},
        {"Clear Waveform",
         [](CallbacksTest& t) {
             t.b.desktop.fileAnswers = {"w.kelvaro", "w.kelvaro"};
             t.menu(MENUBAR_FILE_STORE);
             t.menu(MENUBAR_FILE_RECALL);
             t.clearRequests();
             t.menu(MENUBAR_FILE_CLEAR);
         },
         Posts::Acquire},
        {"Differential", [](CallbacksTest& t) { t.menu(MENUBAR_CHANNEL_DIFF); }, Posts::Channel},
        {"Single-ended CH1+", [](CallbacksTest& t) { t.menu(MENUBAR_CHANNEL_CH1); }, Posts::Channel},
        {"Single-ended CH2+", [](CallbacksTest& t) { t.menu(MENUBAR_CHANNEL_CH2); }, Posts::Channel},
        {"Load Settings", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_LOADSETTINGS); }, Posts::Channel},
        {"Internal Calibration", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_INTCAL); }, Posts::Calibration},
        {"Recalibrate", [](CallbacksTest& t) { t.menu(MENUBAR_CAL_RECALIBRATE); }, Posts::Calibration},
        {"Save CSV", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_SAVECSV); }, Posts::Nothing},
        {"Save PNG", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_SAVEPNG); }, Posts::Nothing},
        {"Print", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_PRINT); }, Posts::Nothing},
        {"Save Settings", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_SAVESETTINGS); }, Posts::Nothing},
        {"Dark Background", [](CallbacksTest& t) { t.menu(MENUBAR_PLOT_DARK); }, Posts::Nothing},
        {"Light Background", [](CallbacksTest& t) { t.menu(MENUBAR_PLOT_LIGHT); }, Posts::Nothing},
        {"cursor moved", [](CallbacksTest& t) { t.commit(PANEL_WAVEFORM); }, Posts::Nothing},
        {"DEBUG", [](CallbacksTest& t) { t.commit(PANEL_DEBUG); }, Posts::Nothing},
        // The defaults switch automatic acquisition on, so the request after them is not needed.
        {"Reset Defaults",
         [](CallbacksTest& t) {
             t.menu(MENUBAR_CHANNEL_DIFF);   // the default channel: no channel change
             t.clearRequests();
             t.menu(MENUBAR_FILE_RESETSETTINGS);
         },
         Posts::Nothing},
    };
    for (const int autoAcq : {1, 0}) {
        for (const RequestCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (autoAcq ? ", auto acquisition on" : ", auto acquisition off"));
            autoAcquire(autoAcq);
            setFilter(p.ui, 1);
            clearRequests();
            c.act(*this);
            CalRequest cal = CalRequest::None;
            int count = 0;
            switch (c.posts) {
            case Posts::Nothing: break;
            case Posts::Acquire: if (!autoAcq) cal = CalRequest::WhenStale, count = 1; break;
            case Posts::Channel: cal = CalRequest::Silent, count = 1; break;
            case Posts::Calibration: cal = CalRequest::Reported, count = 1; break;
            }
            EXPECT_EQ(p.state.timer.calRequest.load(), cal);
            EXPECT_EQ(p.state.timer.asyncAcqCount.load(), count);
            EXPECT_FALSE(p.timer.isSuspended());
            EXPECT_FALSE(p.ui.quitRequested());
        }
    }
}

TEST_F(CallbacksTest, EveryCallbackOfThePanelsAndMenuBarIsBound)
{
    for (int i = 1; i < static_cast<int>(CallbackId::Count); ++i)
        EXPECT_TRUE(p.ui.hasHandler(static_cast<CallbackId>(i))) << callbackName(static_cast<CallbackId>(i));
}

TEST_F(CallbacksTest, DebugDoesNothing)
{
    autoAcquire(0);
    clearRequests();
    const uint64_t revision = p.ui.revision();
    commit(PANEL_DEBUG);
    EXPECT_EQ(p.ui.revision(), revision);
    EXPECT_TRUE(b.desktop.asked.empty());
    EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 0);
}

// With automatic acquisition off, a new dielectric and then a new filter width within the same
// second: the first tick counts the two requests down, the second acquires once, with both.
TEST_F(CallbacksTest, DielectricThenFilterWidthGiveOneAcquisitionTwoTicksLater)
{
    autoAcquire(0);
    p.ui.setDouble(PANEL, PANEL_DIEL, 3.1);
    commit(PANEL_DIEL);
    p.ui.setInt(PANEL, PANEL_FILTERWIDTH, 350);
    commit(PANEL_FILTERWIDTH);
    EXPECT_FALSE(tick().acquired);
    const Seen second = tick();
    EXPECT_TRUE(second.acquired);
    EXPECT_FALSE(second.calibrated);
    EXPECT_FALSE(tick().acquired);
    EXPECT_EQ(getDiel(p.ui), 3.1);
    EXPECT_EQ(getFilterWidth(p.ui), 350);
}

// A channel item recalibrates silently before the next acquisition, with automatic
// acquisition on too.
TEST_F(CallbacksTest, AChannelItemAlwaysRecalibratesSilentlyFirst)
{
    for (const int autoAcq : {1, 0}) {
        autoAcquire(autoAcq);
        menu(autoAcq ? MENUBAR_CHANNEL_CH2 : MENUBAR_CHANNEL_DIFF);
        const std::string log = b.log();
        const Seen t = tick();
        EXPECT_TRUE(t.calibrated && t.acquired) << autoAcq;
        EXPECT_EQ(b.log(), log);
    }
}

// The defaults, or a recalled waveform, that switch the channel have the new channel's pair
// calibrated before it is read: the differential coupon reads 100 Ohm at once, not the
// several percent off that the single-ended pair's calibration gives.
TEST_F(CallbacksTest, DefaultsOrARecalledWaveformOnAnotherChannelRecalibrateItFirst)
{
    b.instrument.setFixture(sim::Fixture::CouponDifferential);
    b.desktop.fileAnswers = {"diff.kelvaro"};
    menu(MENUBAR_FILE_STORE);   // a differential waveform
    const RequestCase cases[] = {
        {"Reset Defaults", [](CallbacksTest& t) { t.menu(MENUBAR_FILE_RESETSETTINGS); }, Posts::Channel},
        {"Recall Waveform",
         [](CallbacksTest& t) {
             t.b.desktop.fileAnswers = {"diff.kelvaro"};
             t.menu(MENUBAR_FILE_RECALL);
         },
         Posts::Channel},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        menu(MENUBAR_CHANNEL_CH1);
        tick();   // the single-ended pair calibrated and read
        clearRequests();
        c.act(*this);
        EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
        EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::Silent);
        EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 1);
        const Seen t = tick();
        EXPECT_TRUE(t.calibrated && t.acquired);
        EXPECT_NEAR(p.ui.getDouble(PANEL, PANEL_IMPED), 100.0, 1.5);
        if (p.ui.isMenuDimmed(MENUBAR_FILE_CLEAR) == false) menu(MENUBAR_FILE_CLEAR);
    }
}

// Declining "Set End of Probe" keeps the zero, and the timer still resumes with an
// acquisition asked for.
TEST_F(CallbacksTest, DecliningSetEndOfProbeStillResumesAndPosts)
{
    autoAcquire(0);
    clearRequests();
    const double zero = p.state.settings.xZero;
    b.desktop.confirmAnswers = {0};
    menu(MENUBAR_CAL_SETZERO);
    const auto asked = b.desktop.askedOf(ScriptedDesktop::Kind::Confirm);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Set End of Probe");
    EXPECT_EQ(p.state.settings.xZero, zero);
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_EQ(p.state.timer.calRequest.load(), CalRequest::WhenStale);
    EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 1);
    EXPECT_TRUE(p.timer.tickNow());
    EXPECT_EQ(p.state.timer.asyncAcqCount.load(), 0);
}

// A link that holds the first record read after it is armed until the test lets it go.
class HeldLink final : public ByteLink {
public:
    explicit HeldLink(ByteLink& inner) : inner_(inner) {}
    void arm() { armed_ = true; }
    void waitUntilHolding()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    bool open() override { return inner_.open(); }
    bool setBaudRate(int b) override { return inner_.setBaudRate(b); }
    bool setDataCharacteristics(int d, int s, int p) override { return inner_.setDataCharacteristics(d, s, p); }
    bool setFlowControl(int mode, uint8_t on, uint8_t off) override { return inner_.setFlowControl(mode, on, off); }
    bool setTimeouts(int r, int w) override { return inner_.setTimeouts(r, w); }
    bool write(const uint8_t* data, size_t n, size_t* done) override { return inner_.write(data, n, done); }
    bool read(uint8_t* data, size_t n, size_t* got) override
    {
        if (armed_.exchange(false)) {
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return inner_.read(data, n, got);
    }
    bool discardInput() override { return inner_.discardInput(); }
    bool close() override { return inner_.close(); }

private:
    ByteLink& inner_;
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false, released_ = false;
};

// A started program whose next tick's acquisition can be held in its first record, and an
// operator on another thread who lets it go once a callback has suspended the timer.
struct HeldTickBench {
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock};
    HeldLink link{instrument};
    ScriptedDesktop desktop;
    Program p{link, clock, desktop};

    HeldTickBench()
    {
        loadInterface(p);
        startInstrument(p);
        registerCallbacks(p);
        startAcqTimer(p, AsyncTimer::Mode::Manual);
    }
    ~HeldTickBench() { p.timer.stop(); }

    // Starts a tick and returns once it holds inside its acquisition.
    void holdATick()
    {
        link.arm();
        ASSERT_TRUE(p.timer.triggerTick());
        link.waitUntilHolding();
        EXPECT_EQ(getLED(p.ui), 1);
    }
    // Runs the menu item on this thread; the held record is let through once the item has
    // suspended the timer, after whenReleasing has looked at what the item has not yet changed.
    void selectWhileHeld(int item, const std::function<void()>& whenReleasing)
    {
        std::thread operatorLater([&] {
            while (!p.timer.isSuspended()) std::this_thread::yield();
            whenReleasing();
            link.release();
        });
        p.ui.menuSelected(item);
        operatorLater.join();
    }
};

// Exit while a tick is in the middle of an acquisition: the session is closed only after
// that acquisition has finished, and no tick follows.
TEST(CallbacksExit, ExitDuringAnAcquiringTickWaitsForItBeforeClosingTheSession)
{
    HeldTickBench t;
    Program& p = t.p;
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(p.state.session.active, SessionKind::Quick);
    const std::filesystem::path dir = p.workDir / p.state.session.sessionDir;
    ASSERT_TRUE(std::filesystem::is_directory(dir));

    test::Watchdog dog("exit during an acquiring tick");
    const int plot = p.state.plots.livePlot;
    t.holdATick();
    // The empty session is still on disk when the record is let through.
    bool openAtRelease = false;
    t.selectWhileHeld(MENUBAR_FILE_EXIT, [&] { openAtRelease = std::filesystem::is_directory(dir); });

    EXPECT_TRUE(openAtRelease);
    EXPECT_NE(p.state.plots.livePlot, plot);   // the acquisition went on to its new plot
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    EXPECT_EQ(p.state.session.active, SessionKind::None);
    EXPECT_FALSE(std::filesystem::exists(dir));         // closed without readings: removed
    EXPECT_TRUE(std::filesystem::exists(p.workDir / "user.ini"));
    EXPECT_EQ(p.ui.quitRequested(), 0);
    EXPECT_FALSE(p.timer.triggerTick());
}

// Clear Waveform while a tick acquires: the recalled trace the tick checks for goes only after
// the tick has finished, and the next tick acquires again.
TEST(CallbacksExit, ClearDuringAnAcquiringTickWaitsForIt)
{
    HeldTickBench t;
    Program& p = t.p;
    t.desktop.fileAnswers = {"w.kelvaro", "w.kelvaro"};
    p.ui.menuSelected(MENUBAR_FILE_STORE);
    p.ui.menuSelected(MENUBAR_FILE_RECALL);
    ASSERT_NE(p.state.plots.storedPlot, 0);
    EXPECT_TRUE(p.timer.tickNow());

    test::Watchdog dog("clear during an acquiring tick");
    t.holdATick();
    int storedAtRelease = 0;
    t.selectWhileHeld(MENUBAR_FILE_CLEAR, [&] { storedAtRelease = p.state.plots.storedPlot; });

    EXPECT_NE(storedAtRelease, 0);
    EXPECT_EQ(p.state.plots.storedPlot, 0);
    EXPECT_EQ(p.timer.ticksStarted(), p.timer.ticksFinished());
    const int plot = p.state.plots.livePlot;
    EXPECT_TRUE(p.timer.tickNow());
    EXPECT_NE(p.state.plots.livePlot, plot);
}

}  // namespace
}  // namespace kelvaro
