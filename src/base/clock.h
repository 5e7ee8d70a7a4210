// The one clock the program reads time from: a monotonic microsecond counter, the waits,
// the millisecond counter that stands in for clock(), and the local date and time.
// The program uses SystemClock; tests use ManualClock, whose waits only move its hands.
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvaro {

struct LocalDateTime {
    int year = 0, month = 0, day = 0;       // month 1..12, four-digit year
    int hour = 0, minute = 0, second = 0;
    int utcOffsetMinutes = 0;               // local time minus UTC at that moment
};

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time in microseconds.
    virtual int64_t nowMicros() = 0;
    // Blocks until nowMicros() >= deadline.
    virtual void waitUntilMicros(int64_t deadline) = 0;
    // Blocks until fd has bytes to read or the deadline passes; true when readable.
    virtual bool waitReadable(int fd, int64_t deadline) = 0;
    virtual LocalDateTime localDateTime() = 0;

    void wait(double seconds);
    // The millisecond counter of the stopwatch and the calibration age, like a 32-bit clock().
    int clockMillis();
};

class SystemClock final : public Clock {
public:
    int64_t nowMicros() override;
    void waitUntilMicros(int64_t deadline) override;
    bool waitReadable(int fd, int64_t deadline) override;
    LocalDateTime localDateTime() override;
};

// Time moves only when a test advances it or the program waits.
class ManualClock final : public Clock {
public:
    int64_t nowMicros() override { return now_.load(); }
    void waitUntilMicros(int64_t deadline) override;
    // Answers at once when fd is readable; otherwise jumps to the deadline and looks once more.
    bool waitReadable(int fd, int64_t deadline) override;
    LocalDateTime localDateTime() override { return dateTime_; }

    void advanceMicros(int64_t delta) { now_ += delta; }
    void advance(double seconds) { advanceMicros(static_cast<int64_t>(seconds * 1e6)); }
    void setDateTime(const LocalDateTime& dt) { dateTime_ = dt; }

private:
    std::atomic<int64_t> now_{0};
    LocalDateTime dateTime_{2026, 12, 14, 9, 5, 7};
};

}  // namespace kelvaro
