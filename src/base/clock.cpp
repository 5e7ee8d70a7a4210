/*
 * Time comes either from the steady clock, with real sleeps and poll(), or from an atomic counter
 * that waits push forward. The shared helpers go through the virtual calls, so they follow
 * whichever clock is in use.
 */
#include "base/clock.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace kelvaro {

void Clock::wait(double seconds)
{
    waitUntilMicros(nowMicros() + static_cast<int64_t>(seconds * 1e6));
}

int Clock::clockMillis()
{
    // Wraps like a 32-bit clock(); callers take differences as unsigned.
    return static_cast<int>(static_cast<uint32_t>(nowMicros() / 1000));
}

int64_t SystemClock::nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::waitUntilMicros(int64_t deadline)
{
    const int64_t left = deadline - nowMicros();
    if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
}

bool SystemClock::waitReadable(int fd, int64_t deadline)
{
    for (;;) {
        const int64_t left = deadline - nowMicros();
        pollfd p{fd, POLLIN, 0};
        // Round up so a wait never ends before its deadline.
        const int timeoutMs = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
        // With 1 µs left the timeout is 1 ms; with none left it is 0, which still reports bytes
        // already there.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (r == 0) {
            if (nowMicros() >= deadline) return false;
            continue;
        }
        // A signal only restarts the loop, and the time left is taken anew from the fixed
        // deadline, so interruptions don't lengthen the wait.
        if (errno != EINTR) return false;
    }
}

LocalDateTime SystemClock::localDateTime()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(tm.tm_gmtoff / 60)};
}

void ManualClock::waitUntilMicros(int64_t deadline)
{
    int64_t now = now_.load();
    // A failed exchange reloads now, so the loop ends once another thread has passed the deadline,
    // and the time is never set back.
    while (now < deadline && !now_.compare_exchange_weak(now, deadline)) {
    }
}

bool ManualClock::waitReadable(int fd, int64_t deadline)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return true;
    waitUntilMicros(deadline);
    p.revents = 0;
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace kelvaro
