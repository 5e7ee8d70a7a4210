// When the bench's verification on a standard and its external calibration fall due, the one
// status line that says so, and whether LOG may go on: with the lockout on, an overdue or failed
// verification refuses LOG until a verification passes or a supervisor allows a number of
// readings. A plain class on the program's clock (its local date and time), safe to use from the
// threads that log (the window, the keys, the socket) and from the tick.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace kelvaro {

struct DuePreferences {
    int64_t externalCalibrationSeconds = 365 * 86400;
    int64_t verificationSeconds = 24 * 3600;
    bool lockout = false;             // an overdue or failed verification refuses LOG
};

// Plain: nothing due soon; amber: due within a day (or within a quarter of a shorter interval);
// red: overdue, failed, or never done.
enum class DueColour { Plain, Amber, Red };

struct DueStatus {
    DueColour colour = DueColour::Plain;          // the worse of the verification's and the calibration's
    DueColour verification = DueColour::Plain, calibration = DueColour::Plain;
    std::string text;                             // the status line
    bool locked = false;                          // LOG is refused (no override left)
    int overrideLeft = 0;                         // readings a supervisor still allows
};

// What the status line depends on, made without allocating (the tick compares it with the one
// shown, and makes the text again only when it differs): every change counted, and the colours
// and lock the clock alone moves.
struct DueKey {
    uint64_t revision = 0;
    DueColour verification = DueColour::Plain, calibration = DueColour::Plain;
    bool locked = false;
    bool operator==(const DueKey&) const = default;
};

// What LOG may do now.
struct LogPermit {
    bool allowed = true;
    std::string refusal;                          // why not, and what to do
    // Allowed only by the supervisor's override: its id and the readings used under it now.
    std::optional<std::string> overrideId;
    int overrideUsed = 0;
};

class TraceStatus {
public:
    TraceStatus(Clock& clock, DuePreferences preferences);

    void setPreferences(const DuePreferences& preferences);
    DuePreferences preferences() const;

    // What happened, at unix time `at` (seconds since 1970 UTC). A calibration done: an
    // internal one is due never, an external one after its interval. A verification: passed or
    // failed. A probe or cable change makes the verification due at once.
    void calibrated(bool external, int64_t at);
    void verified(int64_t at, bool passed);
    void probeChanged(int64_t at);

    // A supervisor allows `readings` more readings while LOG is locked (the PIN checked
    // before); a verification that passes ends the override.
    void allowReadings(const std::string& overrideId, int readings);

    // Whether LOG may go on now; a reading allowed by the override is counted against it.
    LogPermit requestLog();
    // The same, counting nothing: whether a LOG asked for now would be refused, and why.
    LogPermit checkLog() const;
    // A reading the override allowed and that was not logged after all (its files failed):
    // counted back.
    void giveBack(const LogPermit& permit);
    // Whether LOG is refused now (the lockout on, the verification red, no override left).
    bool locked() const;

    DueKey key() const;

    DueStatus status() const;

    // The clock's local time as unix seconds.
    int64_t now() const;

private:
    DueColour verificationColour(int64_t now) const;
    DueColour calibrationColour(int64_t now) const;
    bool lockedLocked(int64_t now) const;          // with mutex_ held
    std::string refusal(int64_t now) const;

    Clock& clock_;
    mutable std::mutex mutex_;
    DuePreferences prefs_;
    std::optional<int64_t> verifiedAt_;
    bool verificationPassed_ = false;
    std::optional<int64_t> probeChangedAt_;
    std::optional<int64_t> calibratedAt_;
    bool externalCalibration_ = false;
    std::string overrideId_;
    int overrideAllowed_ = 0, overrideUsed_ = 0;
    uint64_t revision_ = 0;
};

// Unix seconds of a local date and time with its UTC offset, and back (in that offset).
int64_t unixSeconds(const LocalDateTime& t);
LocalDateTime localDateTimeAt(int64_t unix, int utcOffsetMinutes);

}  // namespace kelvaro
