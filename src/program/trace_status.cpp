/*
 * Keeps the times of the last verification, calibration and probe change as unix seconds, and
 * works out colours, lock, status text and LOG permits from them when asked, so nothing has to run
 * at the moment a date passes. The methods that change this state do so under mutex_ and raise
 * revision_, which tells a caller comparing keys that the text may differ. Public methods read the
 * clock first, then lock and use the private helpers. Those helpers read guarded members without
 * locking, so they need mutex_ held and must not call a public method that locks it again.
 */
#include "program/trace_status.h"

#include <algorithm>

#include "base/civil_days.h"
#include "base/time_text.h"

namespace kelvaro {

namespace {

constexpr int64_t kDay = 86400;

// How long before it falls due a date is amber: a day, or a quarter of a shorter interval (a
// daily verification would otherwise be amber all day).
int64_t amberMargin(int64_t interval) { return std::min(kDay, interval / 4); }

// The due moment itself is already overdue. With a 24 hour interval the margin is 21600 s, so the
// colour is plain for 18 hours, amber for the last six and red from the 24th hour on.
DueColour colourOf(int64_t now, int64_t due, int64_t interval)
{
    if (now >= due) return DueColour::Red;
    if (now >= due - amberMargin(interval)) return DueColour::Amber;
    return DueColour::Plain;
}

}  // namespace

int64_t unixSeconds(const LocalDateTime& t)
{
    // The offset is subtracted because a positive one means local time runs ahead of UTC: 02:00 at
    // +120 minutes is 00:00 UTC.
    return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * kDay + t.hour * 3600 +
           t.minute * 60 + t.second - int64_t{t.utcOffsetMinutes} * 60;
}

LocalDateTime localDateTimeAt(int64_t unix, int utcOffsetMinutes)
{
    const int64_t local = unix + int64_t{utcOffsetMinutes} * 60;
    int64_t days = local / kDay;
    int64_t secs = local % kDay;
    // Division truncates towards zero, so a moment before 1970 leaves a negative remainder. Local
    // second -1 gives day 0 and -1 s, which becomes day -1 and 86399 s: 23:59:59 on 31 December
    // 1969.
    if (secs < 0) {
        secs += kDay;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. Taking 146096
    // off a negative count first makes the division round down, so day -1 falls in era -1 and doe
    // stays within 0..146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take the leap days out before dividing by 365. For 1970-01-01 the shifted
    // day is 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1 and
    // year 369 + 1600 + 1 = 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, which puts the leap day at the very end of the year, where it
    // moves no other month.
    const unsigned mp = (5 * doy + 2) / 153;
    LocalDateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the one added for them.
    t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs % 3600 / 60);
    t.second = static_cast<int>(secs % 60);
    t.utcOffsetMinutes = utcOffsetMinutes;
    return t;
}

TraceStatus::TraceStatus(Clock& clock, DuePreferences preferences) : clock_(clock), prefs_(preferences) {}

// The recorded times stay and are judged by the new intervals from the next question on. The
// revision rises because the due date in the text can move while both colours stay the same.
void TraceStatus::setPreferences(const DuePreferences& preferences)
{
    const std::lock_guard lock(mutex_);
    ++revision_;
    prefs_ = preferences;
}

DuePreferences TraceStatus::preferences() const
{
    const std::lock_guard lock(mutex_);
    return prefs_;
}

// Takes no lock, so it can be called before mutex_ is taken.
int64_t TraceStatus::now() const { return unixSeconds(clock_.localDateTime()); }

// One slot serves both kinds of calibration: the latest call decides whether a due date applies at
// all.
void TraceStatus::calibrated(bool external, int64_t at)
{
    const std::lock_guard lock(mutex_);
    ++revision_;
    calibratedAt_ = at;
    externalCalibration_ = external;
}

// A failed verification replaces the time and outcome as well, but leaves the override's counts as
// they are.
void TraceStatus::verified(int64_t at, bool passed)
{
    const std::lock_guard lock(mutex_);
    ++revision_;
    verifiedAt_ = at;
    verificationPassed_ = passed;
    // Verified again: the supervisor's leave is no longer needed, and must not outlive it.
    if (passed) overrideAllowed_ = overrideUsed_ = 0;
}

void TraceStatus::probeChanged(int64_t at)
{
    const std::lock_guard lock(mutex_);
    ++revision_;
    probeChangedAt_ = at;
}

// Replaces the override in force and adds nothing to it: with 3 of 5 readings used, allowing 2
// leaves 2, not 4. A negative number counts as none.
void TraceStatus::allowReadings(const std::string& overrideId, int readings)
{
    const std::lock_guard lock(mutex_);
    ++revision_;
    overrideId_ = overrideId;
    overrideAllowed_ = std::max(0, readings);
    overrideUsed_ = 0;
}

DueColour TraceStatus::verificationColour(int64_t now) const
{
    if (!verifiedAt_ || !verificationPassed_) return DueColour::Red;
    // Times are whole seconds, so a change in the same second as the verification counts as coming
    // after it. The line above has already made sure verifiedAt_ holds a value.
    if (probeChangedAt_ && *probeChangedAt_ >= *verifiedAt_) return DueColour::Red;
    return colourOf(now, *verifiedAt_ + prefs_.verificationSeconds, prefs_.verificationSeconds);
}

DueColour TraceStatus::calibrationColour(int64_t now) const
{
    if (!calibratedAt_ || !externalCalibration_) return DueColour::Plain;
    return colourOf(now, *calibratedAt_ + prefs_.externalCalibrationSeconds, prefs_.externalCalibrationSeconds);
}

bool TraceStatus::lockedLocked(int64_t now) const
{
    // With no override both counts are 0, so a red verification locks at once.
    return prefs_.lockout && verificationColour(now) == DueColour::Red && overrideUsed_ >= overrideAllowed_;
}

namespace {

std::string shown(int64_t unix, int offset)
{
    return minuteStamp(localDateTimeAt(unix, offset));
}

constexpr const char* kWhatToDo =
    " Verify the bench on its standard (Calibration > Verify on Standard), or ask a supervisor to allow readings.";

}  // namespace

// Call with mutex_ held and the verification red: the last branch concludes that it is overdue
// only because the other causes are ruled out. The order matters when several apply: a probe
// change after a failed verification is named instead of the failure.
std::string TraceStatus::refusal(int64_t) const
{
    const int offset = clock_.localDateTime().utcOffsetMinutes;
    std::string why = "LOG refused: ";
    if (!verifiedAt_) why += "the bench has not been verified on a standard.";
    else if (probeChangedAt_ && *probeChangedAt_ >= *verifiedAt_)
        why += "the probe or cable was changed at " + shown(*probeChangedAt_, offset) + ", after the last verification.";
    else if (!verificationPassed_) why += "the verification of " + shown(*verifiedAt_, offset) + " FAILED.";
    else
        why += "the verification on a standard was due at " + shown(*verifiedAt_ + prefs_.verificationSeconds, offset) + ".";
    return why + kWhatToDo;
}

// Testing and counting happen under one lock, so two threads cannot both take the last reading.
// With 3 allowed, the permits carry 1, 2 and 3 and the fourth request is refused. When the lockout
// is off or the verification is not red, nothing is spent and the permit carries no override id.
LogPermit TraceStatus::requestLog()
{
    const int64_t t = now();
    const std::lock_guard lock(mutex_);
    LogPermit permit;
    if (!prefs_.lockout || verificationColour(t) != DueColour::Red) return permit;
    if (overrideUsed_ < overrideAllowed_) {
        ++overrideUsed_;
        ++revision_;
        permit.overrideId = overrideId_;
        permit.overrideUsed = overrideUsed_;
        return permit;
    }
    permit.allowed = false;
    permit.refusal = refusal(t);
    return permit;
}

// A permit from here has no override id even when only the override makes it possible, so giveBack
// ignores it.
LogPermit TraceStatus::checkLog() const
{
    const int64_t t = now();
    const std::lock_guard lock(mutex_);
    LogPermit permit;
    if (!lockedLocked(t)) return permit;
    permit.allowed = false;
    permit.refusal = refusal(t);
    return permit;
}

void TraceStatus::giveBack(const LogPermit& permit)
{
    const std::lock_guard lock(mutex_);
    // A permit of an earlier override, or one whose count a passed verification has since reset to
    // 0, is ignored. Otherwise the count could go negative and allow a reading too many.
    if (!permit.overrideId || *permit.overrideId != overrideId_ || overrideUsed_ <= 0) return;
    --overrideUsed_;
    ++revision_;
}

bool TraceStatus::locked() const
{
    const int64_t t = now();
    const std::lock_guard lock(mutex_);
    return lockedLocked(t);
}

DueKey TraceStatus::key() const
{
    const int64_t t = now();
    const std::lock_guard lock(mutex_);
    return {revision_, verificationColour(t), calibrationColour(t), lockedLocked(t)};
}

DueStatus TraceStatus::status() const
{
    const int64_t t = now();
    const int offset = clock_.localDateTime().utcOffsetMinutes;
    const std::lock_guard lock(mutex_);
    DueStatus s;
    s.verification = verificationColour(t);
    s.calibration = calibrationColour(t);
    // Relies on the enumerators' order, Plain < Amber < Red, to pick the worse colour.
    s.colour = std::max(s.verification, s.calibration);
    s.locked = lockedLocked(t);
    s.overrideLeft = prefs_.lockout && s.verification == DueColour::Red ? overrideAllowed_ - overrideUsed_ : 0;

    std::string v;
    if (!verifiedAt_) {
        v = "Not verified on a standard";
    } else {
        // A probe change at or after the verification takes the place of the due date, since the
        // interval no longer matters then. A failed verification shows its time alone.
        v = std::string(verificationPassed_ ? "Verified " : "Verification FAILED ") + shown(*verifiedAt_, offset);
        if (probeChangedAt_ && *probeChangedAt_ >= *verifiedAt_)
            v += ", probe or cable changed " + shown(*probeChangedAt_, offset) + ": due now";
        else if (verificationPassed_)
            v += (s.verification == DueColour::Red ? ", overdue since " : ", due ") +
                 shown(*verifiedAt_ + prefs_.verificationSeconds, offset);
    }
    std::string c;
    if (!calibratedAt_) c = "Not calibrated";
    else if (!externalCalibration_) c = "Calibrated internally " + shown(*calibratedAt_, offset);
    else
        c = "External calibration " + shown(*calibratedAt_, offset) +
            (s.calibration == DueColour::Red ? ", overdue since " : ", due ") +
            shown(*calibratedAt_ + prefs_.externalCalibrationSeconds, offset);
    s.text = v + "  |  " + c;
    if (s.locked) s.text += "  |  LOG locked";
    else if (s.overrideLeft > 0)
        s.text += "  |  Supervisor override: " + std::to_string(s.overrideLeft) +
                  (s.overrideLeft == 1 ? " reading left" : " readings left");
    return s;
}

}  // namespace kelvaro
