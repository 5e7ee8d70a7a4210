// The session report as a document: one page per reading of a session log, written as a .docx
// file; made at the close of a session or again later from a log on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/report_statistics.h"

namespace kelvaro {

struct FileFaults;
class PdfRenderer;
enum class PdfPaper;

// What the judgement of a reading found beyond its verdict, as the results store keeps it.
struct ReadingFindings {
    std::string validity = "VALID";   // "VALID", "NO CONTACT", "SHORT"
    std::string reason;               // why not a plain PASS, the TOO SHORT warning included; "" none
    std::optional<double> worstIn, worstPercent, worstValue, margin;   // absent: no worst sample
    int samplesOutside = 0;
    std::string rule = "simple";      // "simple", "guarded", "bands"
    double uncertainty = 0.0;         // U, Ohm
};

// What the log does not hold of a reading and the program keeps in the results store, looked up
// by the reading's line in the log: the coupon on the length axis, in the inches of its trace
// (end not above start: not known), and the judgement's findings when the store has them.
// Who measured a reading, on what, and under which calibration and verification, as the results
// store keeps it; a text is empty where nothing is known.
struct ReadingTrace {
    std::string operatorBadge;
    std::string model, link, instrumentSerial, programVersion;
    std::string calibrationId, calibrationKind, calibrationTime;
    std::string verificationId, verificationTime, verificationOutcome;
};

struct CouponMarks {
    double start = 0.0, end = 0.0;
    std::optional<ReadingFindings> findings;
    std::optional<ReadingTrace> trace;
};

// The rows a reading's page adds after the others for who measured it and under what: the
// operator, the instrument, the program, the calibration (id, kind, time) and the verification
// (id, time, outcome). None when no operator was given and no verification is named, so such a
// page is what it always was.
std::vector<std::pair<std::string, std::string>> traceRows(const ReadingTrace& t);

// The rows a reading's page adds to its data table for the findings: the validity, the reason,
// the worst place and margin, the decision rule with U and what it means for false acceptance.
// None under the rule simple for a valid reading but the TOO SHORT warning, so such a page is
// what it always was.
std::vector<std::pair<std::string, std::string>> findingsRows(const ReadingFindings& f);
using CouponLookup = std::function<std::optional<CouponMarks>(int logLine)>;

// What a report is built from, apart from the program around it.
struct ReportSource {
    std::string logPath, reportPath;   // full paths
    std::filesystem::path root;        // the working directory the session ran in
    int channels = 0;                  // the instrument's, for the page header
    CouponLookup couponOf = {};        // none: no coupon marks on the PDF's graphs, no findings on the pages
    ReportStatistics statistics = {};  // the .docx's statistics page, when on
};

struct BuiltReport {
    int result = 0;
    int missingPictures = 0;
    std::string why;                   // why the log did not open, as the end of a sentence
};

// Reads the log and writes the report, one page per logged reading; a line that does not read
// gets a page saying so, and the page of a reading voided in the log's voids file says "VOID:"
// and the reason across its top. With statistics on, a last page "Statistics" has the table of
// the readings' coupon classes (voided readings left out) and, with a painter, the I-MR chart of
// each class of two readings or more. result 1 written; -1 the document could not be written (nothing is
// left under the report's name); -2 the log does not open.
BuiltReport buildReport(const ReportSource& source, const FileFaults& faults);

// The message of a failed report, by result (-1, -2); nothing for any other result.
struct ReportMessage {
    int result, code;
    const char* text;
};
const ReportMessage* findReportFailure(int result);

// The statistics' samples of a log's readings, voided ones left out, in log order, as both
// reports take them; nothing (with *why) when the log does not open.
std::optional<std::vector<StatSample>> logSamples(const std::string& logPath, std::string* why);

// The message of a failed report as the message log shows it: "ERROR #2051: ...".
std::string reportFailure(int result);

// The report of a session log on disk made again ("kelvaro --report", SESS:REPORT), without a
// running session: written beside the log under the name END SESSION gives it ("B_log.csv"
// gives "B_report.docx"). The log lies in "sessions/<ID>" under the directory the session ran
// in, and the picture paths it holds are taken from there, never outside it. channels gives
// the page header's model (0: the title alone); statistics as the report's source has them.
struct RemadeReport {
    int result = 0;              // 1 written; -1 not written; -2 the log does not open; -3 not a log's name
    std::string reportPath;      // absolute
    std::string error;           // why not, when result is not 1
    int missingPictures = 0;     // pictures the log names that could not be read
    // The PDF beside it, made with a renderer whatever became of the .docx: its result as
    // buildPdfReport's (0: none asked for), its path, and why not.
    int pdfResult = 0;
    std::string pdfPath, pdfError;
};
RemadeReport remakeReport(const std::filesystem::path& logPath, int channels, const FileFaults& faults,
                          PdfRenderer* renderer = nullptr, PdfPaper paper = {}, const CouponLookup& couponOf = {},
                          const ReportStatistics& statistics = {});

}  // namespace kelvaro
