/*
 * Runs a callback on one thread, at an interval or on request. The other methods change or read
 * flags and counters under one mutex, and run() decides from them whether a tick is due. It
 * releases the mutex around the callback, which may therefore call suspend() or triggerTick()
 * itself. It must not call tickNow() or waitIdle(), which would wait for the very tick they are
 * called from.
 */
#include "ui/async_timer.h"

#include <algorithm>

namespace kelvaro {

AsyncTimer::~AsyncTimer() { stop(); }

void AsyncTimer::start(double intervalSeconds, Callback callback, Mode mode)
{
    std::lock_guard lock(mutex_);
    // stopping_ is never cleared, so a timer once stopped cannot be started again.
    if (started_ || stopping_) return;
    callback_ = std::move(callback);
    mode_ = mode;
    interval_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, intervalSeconds)));
    // The due time advances from itself, not from a tick's end, so short ticks cause no drift. At
    // an interval of 1 s, a tick due at 10.0 and ended at 10.3 puts the next at 11.0; ended at
    // 12.5, it makes the next due at once.
    due_ = std::chrono::steady_clock::now() + interval_;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void AsyncTimer::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        // triggered_ is a flag, not a count: several requests made before the next tick starts
        // share that one tick.
        const bool due = !suspended_ && (triggered_ || (mode_ == Mode::Periodic && now >= due_));
        if (!due) {
            // With no due time to wait for, only a notification wakes the thread. Either way the
            // loop tests everything afresh, so a spurious wake-up does no harm.
            if (suspended_ || mode_ == Mode::Manual) changed_.wait(lock);
            else changed_.wait_until(lock, due_);
            continue;
        }
        // Admission happens under the lock that suspend() takes, so once suspend() has
        // returned no tick starts.
        triggered_ = false;
        running_ = true;
        ++started_count_;
        lock.unlock();
        callback_();
        lock.lock();
        running_ = false;
        ++finished_count_;
        // Ticks missed while a long tick ran are dropped, not queued.
        due_ = std::max(due_ + interval_, std::chrono::steady_clock::now());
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
        // Without this return, repeated calls would keep pushing the next tick away.
        if (!suspended_) return;
        suspended_ = false;
        due_ = std::chrono::steady_clock::now() + interval_;
    }
    changed_.notify_all();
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
    // With 5 ticks started and 4 finished, target is 6: the end of the running tick brings 5,
    // which is not enough. Once the sixth has started, a suspension no longer ends the wait.
    changed_.wait(lock, [&] {
        return finished_count_ >= target ||
               ((suspended_ || stopping_ || suspensions_ != suspensions) && started_count_ < target);
    });
    return finished_count_ >= target;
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
    // A thread cannot join itself, so from the callback this only sets the flag; a later call from
    // another thread, such as the destructor's, joins. The mutex is free by now because run()
    // needs it to finish.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace kelvaro
