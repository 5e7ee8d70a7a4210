// Every text form of a date and time the program writes or reads: the file names' stamp, the
// panel's, the session log's, and ISO 8601 with the UTC offset that the results store keeps.
// The formatters into a caller's buffer allocate nothing (an acquisition stamps its reading).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace kelvaro {

// "JAN".."DEC" for 1..12; "" for anything else, rather than reading past the table.
const char* monthName(int month);

// "20261214_090507": session IDs and the names of files saved without one.
void formatFileStamp(const LocalDateTime& t, std::span<char> out);
std::string fileStamp(const LocalDateTime& t);

// "DEC 14 2026 | 09:05:07": the panel's time stamp.
void formatDisplayStamp(const LocalDateTime& t, std::span<char> out);

// "2026/DEC/14 09:05:07": the session log's time stamp.
void formatLogStamp(const LocalDateTime& t, std::span<char> out);

// "2026-12-14 09:05": a time to the minute, as the due dates are shown; the date-time pickers
// show the same form, spelled their own way (Qt's).
std::string minuteStamp(const LocalDateTime& t);
inline constexpr char kMinuteStampPicker[] = "yyyy-MM-dd HH:mm";

// "2026-12-14T09:05:07+01:00" from a local date and time and its UTC offset in minutes.
std::string isoTime(int year, int month, int day, int hour, int minute, int second, int utcOffsetMinutes);
std::string isoTime(const LocalDateTime& t);

// A log's time stamp ("2026/DEC/14 09:05:07", or "2026-12-14 09:05:07") read in this machine's
// time zone, where the bench wrote it: the local time as the zone's rules for that date give it
// (a time skipped by a change to summer time moves on), its offset from UTC, and the instant in
// seconds since the epoch. Nothing when it does not read.
struct LogStampTime {
    LocalDateTime local;
    long long epochSeconds = 0;
};
std::optional<LogStampTime> readLogStamp(std::string_view stamp);

// The instant a log's time stamp names; nothing when it does not read.
std::optional<long long> logStampTime(std::string_view stamp);

// The time stamp with the time zone it was taken in: "2026/DEC/14 09:05:07 UTC+01:00"; a stamp
// that does not read as one stays as it is.
std::string zonedLogStamp(std::string_view stamp);

// "2026-12-14T09:05:07+01:00" from a log's time stamp "2026/DEC/14 09:05:07"; "" when the
// text is not one.
std::string isoFromLogStamp(std::string_view stamp);

}  // namespace kelvaro
