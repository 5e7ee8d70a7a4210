// The session log, without the program around it: its header lines and the line each reading
// adds, for a quick and a defined session; and reading it back for the report: the header tells
// a defined session from a quick one, each line becomes a reading, and a reading becomes the
// rows of its page's data table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaro {

// Log lines are at most this long; a longer one was not written by this program.
inline constexpr size_t kMaxLogLine = 1023;
inline constexpr size_t kMaxLogText = 63;         // a quoted text of a reading
// A defined session's five texts: up to 63 characters and the space the log writes after each
// inside its quotes.
inline constexpr size_t kMaxSessionColumn = kMaxLogText + 1;
inline constexpr size_t kMaxImagePath = 259;
// A logged value is below this in size: at the three decimals the log writes, a double keeps every
// digit only below 10^12. A larger one, or one that is not a finite number (nan, inf), was not
// written by a bench and does not read.
inline constexpr double kMaxLogValue = 1e12;

// The header line of a new log, line end included.
inline constexpr char kQuickLogHeader[] =
    "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n";
inline constexpr char kDefinedLogHeader[] =
    "SessionID,BoardID,Customer,Part,Rev,CouponLabel,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,"
    "Lower Limit,Upper Limit,IsDiff,Trace,Space,ImageFile\n";

// One reading of a session log.
struct ReportReading {
    std::string sessionId, boardId, customer, part, revision, coupon;   // defined sessions
    std::string serial;                                                 // quick sessions
    std::string timestamp, verdict;   // verdict: one isLoggedVerdict() takes
    double zReading = 0, zSpec = 0, zMin = 0, zMax = 0, lower = 0, upper = 0;
    int isDiff = 0;
    double trace = 0.0, space = 0.0;   // 0.0 in a quick session
    std::string imagePath;             // relative to the working directory, as logged
};

// The line a reading adds to the log, line end included: a quick session's serial or a defined
// session's five texts (each followed by a space inside its quotes) and coupon label, each as a
// spreadsheet cell (led by a quote where a spreadsheet would run it as a formula), the time
// stamp and verdict, the values at three decimals, IsDiff, a defined session's trace and space at
// one, and the picture's path. Nothing when the line would be longer than a log line may be.
std::optional<std::string> formatLogLine(const ReportReading& r, bool defined);

// Whether the log's header line is a defined session's: its text before the first comma is
// "SessionID", in any case.
bool isDefinedHeader(std::string_view header);

// Whether a word is a verdict a log line may hold: "PASS" or "FAIL"; under the decision rules
// guarded and bands the band ("CONDITIONAL PASS", "CONDITIONAL FAIL"); "NO CONTACT" or "SHORT"
// for a reading that measured no coupon, logged with the refusal off.
bool isLoggedVerdict(std::string_view word);

// Reads one log line (without its line end) in the layout of the session's kind: quoted texts
// that are not empty and hold no double quote (the operator's as typed, the quote that kept a
// spreadsheet from running one taken off), then the numbers, then the picture's path: the
// last field, to the end of the line (a session ID may hold a space, and so its path). False
// when the line does not read that way, a field is over its limit or a value is not a finite
// number below kMaxLogValue in size; out is then unchanged.
bool parseReportLine(std::string_view line, bool defined, ReportReading* out);

// The data table of a reading's page: a label and a value per row, 11 rows for a defined
// session and 7 for a quick one.
std::vector<std::pair<std::string, std::string>> reportRows(const ReportReading& r, bool defined);

// The page header: the program's title, led by the model on 4- and 2-channel instruments.
std::string reportHeaderText(std::string_view title, int channels);

}  // namespace kelvaro
