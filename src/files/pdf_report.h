// The session report as a PDF, beside the .docx: what goes on its pages, built from the session
// log on disk, and the drawing of it handed to whoever can draw (the Qt view). Nothing here
// draws; a renderer turns the description into the bytes of a PDF file as it draws, page by
// page, and they go to a temporary file renamed into place once all of it is there. The
// readings' pages are read from the log one at a time as they are drawn, so the memory a report
// takes does not grow with its readings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/session_paths.h"
#include "files/session_report.h"
#include "stats/class_stats.h"

namespace kelvaro {

struct FileFaults;
struct ReportSource;

// The paper of the PDF: Locale is Letter where the locale measures in US units, else A4.
enum class PdfPaper { Locale, A4, Letter };

// One line of the cover's table: a reading as the customer looks it up.
struct PdfCoverRow {
    std::string name;          // the coupon label, or the serial of a quick session
    std::string verdict;       // PASS, FAIL, or VOID for a voided reading
    std::string average, minimum, maximum, limits;   // Ohm, as the data table writes them
};

// The graph of a reading, drawn for the page: its trace as the reading's CSV file holds it, the
// limits it was judged against and the nominal impedance between them, and where the program kept
// it, the coupon's start and end (the limits then mask the judged stretch, 50 % to 70 % of it).
struct PdfGraph {
    std::vector<double> x, y;  // inches, Ohm; empty when the CSV file could not be read
    double lower = 0.0, upper = 0.0, spec = 0.0;
    std::optional<CouponMarks> coupon;
    // The worst sample's place and value (inches, Ohm), marked on the graph: a valid reading
    // judged under the rule guarded or bands whose findings the program kept.
    std::optional<std::pair<double, double>> worst;
    double average = 0.0, minimum = 0.0, maximum = 0.0;
    std::string caption;       // the line under the graph
};

// A page per line of the log after its header.
struct PdfReadingPage {
    bool readable = true;
    std::string title;         // "Coupon L1", "Serial 1234", or the unreadable line's notice
    std::string verdict;
    std::string voidReason;    // a voided reading: why; empty otherwise
    bool voided = false;
    std::vector<std::pair<std::string, std::string>> rows;   // the data table, as in the .docx
    // The findings' texts too long for a row of the table (the reason, the decision rule and
    // what it means for false acceptance), as "Label: text", under the table.
    std::vector<std::string> notes;
    PdfGraph graph;
    std::string line;          // an unreadable line, as it stands in the log
};

// A board of a lot as the lot's cover lists it.
struct PdfBoardRow {
    std::string board;
    int readings = 0, passed = 0, failed = 0, voided = 0;
    std::string yield, first, last;
};

struct PdfReport {
    PdfPaper paper = PdfPaper::Locale;
    std::string heading;       // the cover's title; empty: "Impedance Test Report"
    std::string header;        // the page header, as the .docx's
    std::string title;         // the document's title in its metadata: names the session
    std::string creator;       // the program and its version
    std::vector<std::pair<std::string, std::string>> session;   // Session, Board, Customer, ...
    std::string firstStamp, lastStamp;
    int readings = 0, passed = 0, failed = 0, voided = 0, unreadable = 0;
    std::string yield;         // PASS over judged readings not voided, "98.0 %"; "-" with none
    std::vector<PdfCoverRow> table;
    int pageCount = 0;         // the readings' pages: one per line of the log after its header
    // The readings by coupon class (voided ones left out), in the order each class first
    // appears: a summary on the cover, and the table and each class's I-MR chart after the
    // readings' pages.
    std::vector<ClassStats> classes;
    // A lot's report: its cover lists the boards (boardTable) with the lot's figures and
    // statistics; then each board as its own report without statistics (its cover, then its
    // readings' pages); then the lot's statistics. The pages come from `pages` board by board.
    std::vector<PdfReport> boards;
    std::vector<PdfBoardRow> boardTable;
};

// The readings' pages of a report, each made when it is asked for, in the log's order.
class PdfPages {
public:
    virtual ~PdfPages() = default;
    // The next page; false when there is none (the log ended, or no longer reads).
    virtual bool next(PdfReadingPage* page) = 0;
};

// Where a renderer's bytes go, in order: false when they could not be written.
using PdfSink = std::function<bool(std::string_view bytes)>;

// Draws a description as a PDF file's bytes, given to the sink as each page is done: the
// cover, then each of report.pageCount pages taken from pages in turn, then the statistics.
// False when it could not draw (a page it was to have is missing) or the sink refused bytes;
// what it gave the sink until then is then no PDF.
class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    virtual bool render(const PdfReport& report, PdfPages& pages, const PdfSink& out) = 0;
};


struct BuiltPdf {
    int result = 0;            // 1 written; -1 not drawn; -2 the log does not open; -3 not written
    std::string why;           // why the log did not open, as the end of a sentence
};

// Reads the log and its readings' CSV files as the .docx report does, has the renderer draw the
// PDF and writes it to `path` as it is drawn (a temporary name, then renamed): nothing is left
// under the name unless all of it got there.
BuiltPdf buildPdfReport(const ReportSource& source, const std::string& path, PdfPaper paper,
                        PdfRenderer& renderer, const FileFaults& faults);

// The description of the cover and the statistics, read from the log (its readings' CSV files
// are not read): result -2 when the log does not open.
PdfReport describePdfReport(const ReportSource& source, PdfPaper paper, int* result, std::string* why);

// The readings' pages of a log, read from it again one line at a time, with each reading's
// trace from its CSV file; at most `count` of them (the pages the description counted). A log
// that does not open has none.
class LogPdfPages final : public PdfPages {
public:
    LogPdfPages(const ReportSource& source, int count);
    ~LogPdfPages() override;
    LogPdfPages(const LogPdfPages&) = delete;
    LogPdfPages& operator=(const LogPdfPages&) = delete;
    bool next(PdfReadingPage* page) override;

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

// A lot: every board a defined session logged under one Session ID (a quick session's ID names
// one log). Its logs are the board logs in the lot's session folder under the working directory,
// those with a reading at least, in the order of their first readings (then by name).
std::vector<std::filesystem::path> lotLogs(const std::filesystem::path& root, const std::string& lot);


// The description of a lot's report from its boards' logs (as lotLogs gives them): result 1,
// -2 when a log does not open (why names it), -4 when the lot has no readings.
PdfReport describeLotPdfReport(const std::string& lot, const std::vector<ReportSource>& boards, PdfPaper paper,
                               int* result, std::string* why);

// The readings' pages of a lot, board after board, each board's as many as its description
// counted; one board's log open at a time.
class LotPdfPages final : public PdfPages {
public:
    LotPdfPages(const std::vector<ReportSource>& boards, const PdfReport& lot);
    bool next(PdfReadingPage* page) override;

private:
    std::vector<std::pair<ReportSource, int>> boards_;   // a board's log and its pages
    std::unique_ptr<LogPdfPages> reading_;               // the board being read
    size_t at_ = 0;
};

// The lot's report drawn and written to `path` as buildPdfReport writes a board's: result 1
// written, -1 not drawn, -2 a log does not open, -3 not written, -4 no readings in the lot.
BuiltPdf buildLotPdfReport(const std::string& lot, const std::vector<ReportSource>& boards, const std::string& path,
                           PdfPaper paper, PdfRenderer& renderer, const FileFaults& faults);

// The message of a PDF that was not written, by result (-1, -2, -3): code and text.
struct PdfMessage {
    int result, code;
    const char* text;
};
const PdfMessage* findPdfFailure(int result);

}  // namespace kelvaro
