#include "program/timer_protocol.h"

#include <thread>

#include "program/accessors.h"
#include "program/program.h"

namespace kelvaro {

void waitForTick(Program& p)
{
    // Spin briefly (most waits end within a few microseconds), then nap on the desktop's
    // request queue so a tick's popup is answered at once and the CPU is not burnt.
    constexpr int kSpins = 2000;
    constexpr int kNapMicros = 1000;
    // The timer's own running flag closes the gap between a tick's admission and its first
    // write of timerLock: a tick admitted just before the suspension is waited for too.
    for (int n = 0; getLED(p.ui) == 1 || p.state.timer.timerLock.load() == 1 || p.timer.isRunningTick();
         ++n) {
        p.desktop.serveRequests();
        if (n < kSpins) std::this_thread::yield();
        else p.desktop.waitForRequest(kNapMicros);
    }
    p.desktop.serveRequests();
}

void apartFromTick(Program& p, const std::function<void()>& work)
{
    const bool wasSuspended = p.timer.isSuspended();
    p.timer.suspend();
    waitForTick(p);
    work();
    if (!wasSuspended) p.timer.resume();
}

void acquireRequest(TimerState& timer, const UiModel& ui)
{
    if (getAutoAcq(ui) == 1) return;   // every tick acquires anyway
    timer.calRequest.store(CalRequest::WhenStale);
    timer.asyncAcqCount.fetch_add(1);
}

void settingsChangedRequest(TimerState& timer, const UiModel& ui)
{
    timer.settingsChanges.fetch_add(1);
    acquireRequest(timer, ui);
}

void channelRequest(TimerState& timer)
{
    timer.settingsChanges.fetch_add(1);
    timer.calRequest.store(CalRequest::Silent);
    timer.asyncAcqCount.fetch_add(1);
}

void calibrationRequest(TimerState& timer)
{
    timer.settingsChanges.fetch_add(1);
    timer.calRequest.store(CalRequest::Reported);
    timer.asyncAcqCount.fetch_add(1);
}

}  // namespace kelvaro
