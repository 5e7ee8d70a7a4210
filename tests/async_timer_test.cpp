#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/async_timer.h"
#include "base/clock.h"

namespace kelvaro {
namespace {

// Back-to-back ticks on a zero interval: however fast they come, two never run at once.
TEST(AsyncTimer, TicksNeverOverlap)
{
    std::atomic<int> inside{0}, most{0}, ticks{0};
    std::promise<void> enough;
    AsyncTimer timer;
    timer.start(0.0, [&] {
        const int now = ++inside;
        if (now > most) most = now;
        if (++ticks == 200) enough.set_value();
        --inside;
    });
    enough.get_future().wait();
    timer.suspend();
    timer.waitIdle();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(timer.ticksStarted(), timer.ticksFinished());
}

// Once suspend() has returned no tick starts; a tick already running ends normally.
TEST(AsyncTimer, SuspensionHoldsBeforeTheCallReturns)
{
    std::atomic<long> startedAfterSuspend{0};
    std::atomic<bool> suspended{false};
    std::promise<void> running;
    std::atomic<bool> signalled{false};
    AsyncTimer timer;
    timer.start(0.0, [&] {
        if (suspended) ++startedAfterSuspend;
        if (!signalled.exchange(true)) running.set_value();
    });
    running.get_future().wait();
    timer.suspend();
    const long startedAtSuspend = timer.ticksStarted();
    suspended = true;
    timer.waitIdle();
    EXPECT_FALSE(timer.triggerTick());
    EXPECT_FALSE(timer.tickNow());
    EXPECT_EQ(timer.ticksStarted(), startedAtSuspend);
    EXPECT_EQ(timer.ticksFinished(), startedAtSuspend);
    // A tick admitted before suspend() may still be starting its callback; none after it.
    EXPECT_LE(startedAfterSuspend.load(), 1);
}

TEST(AsyncTimer, ResumeStartsTicksAgain)
{
    int ticks = 0;
    AsyncTimer timer;
    timer.start(1.0, [&] { ++ticks; }, AsyncTimer::Mode::Manual);
    EXPECT_TRUE(timer.tickNow());
    timer.suspend();
    EXPECT_FALSE(timer.tickNow());
    timer.resume();
    EXPECT_TRUE(timer.tickNow());
    EXPECT_TRUE(timer.tickNow());
    EXPECT_EQ(ticks, 3);
}

// A tick asked for while one runs starts after it has returned.
TEST(AsyncTimer, RequestDuringATickRunsAfterIt)
{
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ticks{0};
    std::atomic<bool> overlap{false}, inside{false};
    AsyncTimer timer;
    timer.start(1.0, [&] {
        if (inside.exchange(true)) overlap = true;
        if (++ticks == 1) {
            entered.set_value();
            released.wait();
        }
        inside = false;
    }, AsyncTimer::Mode::Manual);
    ASSERT_TRUE(timer.triggerTick());
    entered.get_future().wait();
    EXPECT_TRUE(timer.isRunningTick());
    std::future<bool> second = std::async(std::launch::async, [&] { return timer.tickNow(); });
    release.set_value();
    EXPECT_TRUE(second.get());
    EXPECT_EQ(ticks.load(), 2);
    EXPECT_FALSE(overlap.load());
}

// Callbacks that suspend and resume the timer more often than once a second (a client polling
// twice a second, an operator clicking) leave the ticks at their rate; a tick that fell due
// while suspended runs at the resume, and the schedule then starts afresh from it.
TEST(AsyncTimer, ResumeKeepsTheScheduleUnderAStreamOfCallbacks)
{
    ManualClock clock;
    AsyncTimer timer;
    int ticks = 0;
    timer.start(1.0, [&] { ++ticks; }, AsyncTimer::Mode::Manual, &clock);
    for (int step = 0; step < 40; ++step) {   // 10 s in quarter seconds, a callback at each
        clock.advance(0.25);
        timer.suspend();
        timer.resume();
        timer.tickIfDue();
    }
    EXPECT_EQ(ticks, 10);

    timer.suspend();
    clock.advance(5.5);
    EXPECT_FALSE(timer.tickIfDue());
    timer.resume();
    EXPECT_TRUE(timer.tickIfDue());    // fell due while suspended: at once
    EXPECT_FALSE(timer.tickIfDue());   // the missed ones are not queued
    clock.advance(0.999);
    EXPECT_FALSE(timer.tickIfDue());
    clock.advance(0.001);
    EXPECT_TRUE(timer.tickIfDue());
    EXPECT_EQ(ticks, 12);
}

TEST(AsyncTimer, NotStartedOrStoppedTimerRefusesTicks)
{
    AsyncTimer timer;
    EXPECT_FALSE(timer.tickNow());
    timer.start(1.0, [] {}, AsyncTimer::Mode::Manual);
    timer.stop();
    EXPECT_FALSE(timer.triggerTick());
}

}  // namespace
}  // namespace kelvaro
