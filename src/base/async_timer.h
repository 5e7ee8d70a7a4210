// The one-second asynchronous timer: a thread of its own that calls the tick callback at the
// interval. Ticks never overlap; once suspend() has returned no new tick starts (a running one
// is not waited for). resume() keeps the schedule: a tick that fell due while suspended runs at
// once, so callbacks that suspend and resume many times a second do not hold the ticks back.
//
// In Manual mode the timer never ticks by itself: tickNow() and triggerTick() ask for a tick,
// and tickIfDue() runs the one the schedule has due by the clock; each still runs on the
// timer's thread. Tests drive it that way, on a manual clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace kelvaro {

class AsyncTimer {
public:
    enum class Mode { Periodic, Manual };
    using Callback = std::function<void()>;

    AsyncTimer() = default;
    ~AsyncTimer();
    AsyncTimer(const AsyncTimer&) = delete;
    AsyncTimer& operator=(const AsyncTimer&) = delete;

    // Creates the timer, enabled at once; the first tick is due one interval later. Calling
    // start twice does nothing the second time. The schedule is kept on clock (the steady clock
    // when none is given); a periodic timer waits in real time, so it needs a real clock.
    void start(double intervalSeconds, Callback callback, Mode mode = Mode::Periodic, Clock* clock = nullptr);
    void suspend();
    void resume();
    bool isSuspended() const;
    // A periodic timer ticks by itself; a manual one only when asked (a test's).
    bool isPeriodic() const;
    bool isRunningTick() const;

    // Asks for one tick now; false when suspended or not started (the request is dropped).
    // A request made while a tick runs is served after it.
    bool triggerTick();
    // triggerTick() and waits until that tick has returned; false when it was dropped.
    bool tickNow();
    // Manual mode: tickNow() when a tick is due by the schedule's clock; false when none is.
    bool tickIfDue();
    // Waits until no tick is running.
    void waitIdle();
    long ticksStarted() const;
    long ticksFinished() const;

    // Ends the thread after a running tick; only the process end does this.
    void stop();

private:
    void run();
    int64_t nowMicros() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    Callback callback_;
    Mode mode_ = Mode::Periodic;
    Clock* clock_ = nullptr;
    int64_t interval_ = 0;                 // µs
    int64_t due_ = 0;                      // when the next scheduled tick is due, clock µs
    bool started_ = false, suspended_ = false, running_ = false, stopping_ = false;
    bool triggered_ = false;
    long started_count_ = 0, finished_count_ = 0;
    long suspensions_ = 0;
};

}  // namespace kelvaro
