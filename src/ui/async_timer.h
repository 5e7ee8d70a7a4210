// The one-second asynchronous timer: a thread of its own that calls the tick callback at the
// interval. Ticks never overlap; once suspend() has returned no new tick starts (a running one
// is not waited for); resume() starts ticks again one interval later.
//
// In Manual mode the timer never ticks by itself: tickNow() and triggerTick() ask for a tick,
// which still runs on the timer's thread. Tests drive it that way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvaro {

class AsyncTimer {
public:
    enum class Mode { Periodic, Manual };
    using Callback = std::function<void()>;

    AsyncTimer() = default;
    ~AsyncTimer();
    AsyncTimer(const AsyncTimer&) = delete;
    AsyncTimer& operator=(const AsyncTimer&) = delete;

    // Creates the timer, enabled at once. Calling start twice does nothing the second time.
    void start(double intervalSeconds, Callback callback, Mode mode = Mode::Periodic);
    void suspend();
    void resume();
    bool isSuspended() const;
    bool isRunningTick() const;

    // Asks for one tick now; false when suspended or not started (the request is dropped).
    // A request made while a tick runs is served after it.
    bool triggerTick();
    // triggerTick() and waits until that tick has returned; false when it was dropped.
    bool tickNow();
    // Waits until no tick is running.
    void waitIdle();
    long ticksStarted() const;
    long ticksFinished() const;

    // Ends the thread after a running tick; only the process end does this.
    void stop();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    Callback callback_;
    Mode mode_ = Mode::Periodic;
    std::chrono::steady_clock::duration interval_{};
    std::chrono::steady_clock::time_point due_{};
    bool started_ = false, suspended_ = false, running_ = false, stopping_ = false;
    bool triggered_ = false;
    long started_count_ = 0, finished_count_ = 0;
    long suspensions_ = 0;
};

}  // namespace kelvaro
