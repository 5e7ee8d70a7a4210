/*
 * Converts between a broken-down local date and time and its text forms. The formatters print the
 * fields as given and check nothing but the month's range. Reading goes through readLogStamp,
 * which accepts two spellings and lets the C library apply the time zone; logStampTime,
 * zonedLogStamp and isoFromLogStamp each take what they need from its result.
 */
#include "base/time_text.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelvaro {

namespace {

constexpr std::array<const char*, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

const char* monthName(int month)
{
    return month >= 1 && month <= 12 ? kMonths[static_cast<size_t>(month - 1)] : "";
}

void formatFileStamp(const LocalDateTime& t, std::span<char> out)
{
    std::snprintf(out.data(), out.size(), "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

std::string fileStamp(const LocalDateTime& t)
{
    char stamp[32];
    formatFileStamp(t, stamp);
    return stamp;
}

void formatDisplayStamp(const LocalDateTime& t, std::span<char> out)
{
    std::snprintf(out.data(), out.size(), "%s %02d %02d | %02d:%02d:%02d", monthName(t.month), t.day, t.year, t.hour,
                  t.minute, t.second);
}

void formatLogStamp(const LocalDateTime& t, std::span<char> out)
{
    std::snprintf(out.data(), out.size(), "%02d/%s/%02d %02d:%02d:%02d", t.year, monthName(t.month), t.day, t.hour,
                  t.minute, t.second);
}

std::string isoTime(int year, int month, int day, int hour, int minute, int second, int utcOffsetMinutes)
{
    // The sign is printed on its own, so the division works on the magnitude: -90 gives -01:30.
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, hour, minute, second,
                  utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string minuteStamp(const LocalDateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::string isoTime(const LocalDateTime& t)
{
    return isoTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.utcOffsetMinutes);
}

std::optional<LogStampTime> readLogStamp(std::string_view stamp)
{
    const std::string text(stamp);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, n = 0;
    char name[4] = {};
    // %n stores how many characters were read and does not count towards the 6. Comparing it with
    // the length refuses a stamp with anything after the seconds.
    if (std::sscanf(text.c_str(), "%4d/%3[A-Z]/%2d %2d:%2d:%2d%n", &year, name, &day, &hour, &minute, &second, &n) ==
            6 &&
        static_cast<size_t>(n) == text.size()) {
        while (month < 12 && std::strcmp(kMonths[static_cast<size_t>(month)], name) != 0) ++month;
        // Turns the table index into a month number: DEC is found at 11 and becomes 12. A name
        // that is not in the table stops at 12 and becomes 13, which the range check below
        // refuses.
        ++month;
    } else if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                           &n) != 6 ||
               static_cast<size_t>(n) != text.size()) {
        return std::nullopt;
    }
    // Second 60 is let through for a leap second; mktime carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;   // the zone's rules for that date decide summer time
    // mktime reads the fields in the machine's zone, and localtime_r turns the instant back into
    // fields. The result therefore holds a time that exists in the zone, even where the stamp
    // named one skipped by a clock change.
    const std::time_t when = std::mktime(&t);
    std::tm local{};
    if (when == static_cast<std::time_t>(-1) || localtime_r(&when, &local) == nullptr) return std::nullopt;
    LogStampTime out;
    // tm_gmtoff is in seconds east of UTC, so 3600 gives 60 minutes.
    out.local = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec, static_cast<int>(local.tm_gmtoff / 60)};
    out.epochSeconds = static_cast<long long>(when);
    return out;
}

std::optional<long long> logStampTime(std::string_view stamp)
{
    const auto read = readLogStamp(stamp);
    if (!read) return std::nullopt;
    return read->epochSeconds;
}

std::string zonedLogStamp(std::string_view stamp)
{
    const auto read = readLogStamp(stamp);
    // Handing the stamp back unchanged means a caller can show the result without checking whether
    // it was read.
    if (!read) return std::string(stamp);
    const int offset = read->local.utcOffsetMinutes;
    const int size = offset < 0 ? -offset : offset;
    char zone[24];
    std::snprintf(zone, sizeof zone, " UTC%c%02d:%02d", offset < 0 ? '-' : '+', size / 60, size % 60);
    return std::string(stamp) + zone;
}

std::string isoFromLogStamp(std::string_view stamp)
{
    const auto read = readLogStamp(stamp);
    return read ? isoTime(read->local) : std::string();
}

}  // namespace kelvaro
