#include "base/async_timer.h"

#include <algorithm>

namespace kelvaro {

AsyncTimer::~AsyncTimer() { stop(); }

int64_t AsyncTimer::nowMicros() const
{
    if (clock_) return clock_->nowMicros();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AsyncTimer::start(double intervalSeconds, Callback callback, Mode mode, Clock* clock)
{
    std::lock_guard lock(mutex_);
    if (started_ || stopping_) return;
    callback_ = std::move(callback);
    mode_ = mode;
    clock_ = clock;
    interval_ = static_cast<int64_t>(std::max(0.0, intervalSeconds) * 1e6);
    due_ = nowMicros() + interval_;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void AsyncTimer::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const int64_t now = nowMicros();
        const bool due = !suspended_ && (triggered_ || (mode_ == Mode::Periodic && now >= due_));
        if (!due) {
            if (suspended_ || mode_ == Mode::Manual) changed_.wait(lock);
            else changed_.wait_for(lock, std::chrono::microseconds(due_ - now));
            continue;
        }
        // Admission happens under the lock that suspend() takes, so once suspend() has
        // returned no tick starts.
        triggered_ = false;
        running_ = true;
        ++started_count_;
        // A tick asked for before its time leaves the schedule as it is.
        const bool scheduled = now >= due_;
        const int64_t began = now;
        lock.unlock();
        callback_();
        lock.lock();
        running_ = false;
        ++finished_count_;
        // The next tick keeps the rate: one interval after this one was due. A tick that ran
        // more than a whole interval late (the timer was suspended) starts the schedule
        // afresh; ticks missed while a long tick ran are dropped, not queued, so the next one
        // then follows at once.
        if (scheduled) {
            due_ += interval_;
            if (due_ <= began) due_ = began + interval_;
        }
        changed_.notify_all();
    }
}

void AsyncTimer::suspend()
{
    std::lock_guard lock(mutex_);
    suspended_ = true;
    triggered_ = false;
    ++suspensions_;
    changed_.notify_all();
}

void AsyncTimer::resume()
{
    {
        std::lock_guard lock(mutex_);
        if (!suspended_) return;
        // The schedule stands: pushing the next tick an interval away at every resume would
        // starve the ticks under callbacks that come more often than the interval.
        suspended_ = false;
    }
    changed_.notify_all();
}

bool AsyncTimer::isPeriodic() const
{
    std::lock_guard lock(mutex_);
    return started_ && mode_ == Mode::Periodic;
}

bool AsyncTimer::isSuspended() const
{
    std::lock_guard lock(mutex_);
    return suspended_;
}

bool AsyncTimer::isRunningTick() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool AsyncTimer::triggerTick()
{
    {
        std::lock_guard lock(mutex_);
        if (!started_ || suspended_ || stopping_) return false;
        triggered_ = true;
    }
    changed_.notify_all();
    return true;
}

bool AsyncTimer::tickNow()
{
    std::unique_lock lock(mutex_);
    if (!started_ || suspended_ || stopping_) return false;
    triggered_ = true;
    // The next tick to start is the one asked for (a tick already running ends first).
    const long target = started_count_ + 1;
    // A suspension drops the request; it may be resumed again before this thread looks.
    const long suspensions = suspensions_;
    changed_.notify_all();
    changed_.wait(lock, [&] {
        return finished_count_ >= target ||
               ((suspended_ || stopping_ || suspensions_ != suspensions) && started_count_ < target);
    });
    return finished_count_ >= target;
}

bool AsyncTimer::tickIfDue()
{
    {
        std::lock_guard lock(mutex_);
        if (!started_ || suspended_ || stopping_ || nowMicros() < due_) return false;
    }
    return tickNow();
}

void AsyncTimer::waitIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
}

long AsyncTimer::ticksStarted() const
{
    std::lock_guard lock(mutex_);
    return started_count_;
}

long AsyncTimer::ticksFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_count_;
}

void AsyncTimer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace kelvaro
