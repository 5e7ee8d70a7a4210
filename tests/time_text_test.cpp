// The text forms of dates and times, and the paths of a session's files.
#include <gtest/gtest.h>

#include <string>

#include "base/time_text.h"
#include "files/session_paths.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// The day, hour, minute and second are all below ten, so every form has to pad them to two digits
// to match.
TEST(TimeText, EachFormOfOneMoment)
{
    // The last field is the offset from UTC in minutes: 60 comes out as "+01:00" in the ISO form,
    // the only one here that shows it.
    const LocalDateTime t{2026, 12, 4, 9, 5, 7, 60};
    // The longest of the three forms, the display stamp, takes 22 characters and its terminator.
    char file[32], display[32], log[32];
    formatFileStamp(t, file);
    formatDisplayStamp(t, display);
    formatLogStamp(t, log);
    EXPECT_STREQ(file, "20261204_090507");
    EXPECT_EQ(fileStamp(t), "20261204_090507");
    EXPECT_STREQ(display, "DEC 04 2026 | 09:05:07");
    EXPECT_STREQ(log, "2026/DEC/04 09:05:07");
    EXPECT_EQ(isoTime(t), "2026-12-04T09:05:07+01:00");
    EXPECT_EQ(minuteStamp(t), "2026-12-04 09:05");

    // A month the clock should never give names no month rather than reading past the table.
    EXPECT_STREQ(monthName(0), "");
    EXPECT_STREQ(monthName(13), "");
    EXPECT_STREQ(monthName(1), "JAN");
}

// A log stamp carries no UTC offset, so reading one back takes it from the local time zone. The
// test sets that zone itself, or the result would depend on the machine it runs on.
TEST(TimeText, ALogStampReadsBackAsTheMomentItWasWritten)
{
    test::TimeZone zone(test::kCentralEurope);
    const LocalDateTime t{2026, 12, 31, 23, 59, 59, 60};
    char log[32];
    formatLogStamp(t, log);
    const auto read = readLogStamp(log);
    ASSERT_TRUE(read);
    EXPECT_EQ(isoTime(read->local), isoTime(t));
    EXPECT_EQ(isoFromLogStamp(log), "2026-12-31T23:59:59+01:00");
    // The numeric form is read as well, and the offset follows the date: +02:00 in July, +01:00 in
    // December.
    EXPECT_EQ(isoFromLogStamp("2026-07-01 12:00:00"), "2026-07-01T12:00:00+02:00");
    EXPECT_EQ(logStampTime("2026-07-01 12:00:00"), logStampTime("2026/JUL/01 12:00:00"));
}

TEST(SessionPaths, EveryFileOfASession)
{
    const SessionPaths defined = sessionPaths("LOT7", "B12");
    EXPECT_EQ(defined.dir, "sessions/LOT7");
    EXPECT_EQ(defined.readings, "sessions/LOT7/readings");
    EXPECT_EQ(defined.log, "sessions/LOT7/B12_log.csv");
    EXPECT_EQ(defined.report, "sessions/LOT7/B12_report.docx");
    // With no board name the underscore stays, so the log is still recognisable by its ending.
    EXPECT_EQ(sessionPaths("20261214_090507", "").log, "sessions/20261214_090507/_log.csv");

    const std::string picture = readingFilePath(defined.dir, "B12", "20261214_090507", 3, ".png");
    EXPECT_EQ(picture, "sessions/LOT7/readings/B12_20261214_090507-3.png");
    EXPECT_EQ(traceBesidePicture(picture), "sessions/LOT7/readings/B12_20261214_090507-3.csv");
    EXPECT_EQ(traceBesidePicture("NULL"), "");

    EXPECT_TRUE(isSessionLogName("B12_log.csv"));
    EXPECT_FALSE(isSessionLogName("B12_voids.csv"));
    // The log's ending is exchanged and the board name kept. A path that is not a session log
    // gives no result, as the report's path shows below.
    EXPECT_EQ(besideLog(defined.log, kVoidsEnd), "sessions/LOT7/B12_voids.csv");
    EXPECT_EQ(besideLog(defined.log, kReportEnd), defined.report);
    EXPECT_FALSE(besideLog("sessions/LOT7/B12_report.docx", kVoidsEnd));
    EXPECT_EQ(pdfReportPath(defined.report), "sessions/LOT7/B12_report.pdf");
    EXPECT_EQ(lotReportPath("LOT7"), "sessions/LOT7/LOT7_lot.pdf");
}

}  // namespace
}  // namespace kelvaro
