#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "program/program.h"
#include "program/timer_protocol.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// The GUI thread's Suspend, Wait, work, Resume against back-to-back ticks that use the same
// buffers: the two never work at once. The buffer is a plain array on purpose, so that
// ThreadSanitizer sees any overlap the protocol lets through.
TEST(TimerProtocol, CallbacksAndTicksNeverWorkAtOnce)
{
    test::RecordingLink link;
    ManualClock clock;
    ScriptedDesktop services;
    auto p = std::make_unique<Program>(link, clock, services);
    p->ui.loadPanel(PANEL);

    std::atomic<int> owners{0};
    std::atomic<bool> overlap{false};
    std::array<unsigned, 64> shared{};
    auto work = [&](int tag) {
        if (owners.fetch_add(1) != 0) overlap = true;
        for (unsigned& v : shared) v = v * 3u + static_cast<unsigned>(tag);
        owners.fetch_sub(1);
    };

    p->timer.start(0.0, [&] {
        p->state.timer.timerLock = 1;
        p->ui.setInt(PANEL, PANEL_LED, 1);
        work(1);
        p->ui.setInt(PANEL, PANEL_LED, 0);
        p->state.timer.timerLock = 0;
        // Serve the requests the callbacks posted.
        if (p->state.timer.asyncAcqCount > 0) --p->state.timer.asyncAcqCount;
    });

    for (int i = 0; i < 300; ++i) {
        p->timer.suspend();
        waitForTick(*p);
        work(2);
        const long seen = p->timer.ticksStarted();
        p->timer.resume();
        p->state.timer.calRequest = CalRequest::WhenStale;
        ++p->state.timer.asyncAcqCount;
        // Let a tick start, so that the next suspension often lands while one runs.
        while (p->timer.ticksStarted() == seen) std::this_thread::yield();
    }
    p->timer.suspend();
    waitForTick(*p);
    EXPECT_FALSE(overlap.load());
    EXPECT_GE(p->timer.ticksFinished(), 300);
}

}  // namespace
}  // namespace kelvaro
