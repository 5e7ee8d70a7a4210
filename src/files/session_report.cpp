#include "files/session_report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"
#include "files/docx.h"
#include "files/pdf_report.h"
#include "files/read_file.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "files/safe_file.h"
#include "files/table_fit.h"
#include "stats/class_stats.h"
#include "stats/stats_output.h"

namespace kelvaro {

namespace {


namespace fs = std::filesystem;

// Letter paper with half-inch margins: a text width of 7.5 in, the data table's width.
constexpr double kPageWidth = 8.5, kPageHeight = 11.0, kMargin = 0.5;
// A picture of unusual proportions is kept short enough for its tables to stay on its page.
constexpr double kMaxPictureHeight = 5.0;
constexpr size_t kMaxPictureBytes = size_t{32} << 20;
constexpr char kNoPicture[] = "NULL";   // what the log holds for a picture that was not saved

constexpr ReportMessage kFailures[] = {
    {-1, 2051, "Cannot write report. Please verify that the session directory can be written."},
    {-2, 2052, "Cannot open last log file."},
};


struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The log, opened for reading when it is a regular file: a FIFO or a device given as a log
// is refused instead of waiting for a writer.
File openLog(const std::string& path, std::string* why)
{
    std::string refusal;
    const int fd = openRegularFile(path, &refusal);
    if (fd < 0) {
        *why = refusal.empty() ? ": " + std::string(std::strerror(errno)) + "." : ". " + refusal;
        return nullptr;
    }
    File f(::fdopen(fd, "rb"));
    if (!f) {
        *why = ": " + std::string(std::strerror(errno)) + ".";
        ::close(fd);
    }
    return f;
}

enum class LineRead { Line, End, Error };

// One line without its line end (LF or CR LF). A line longer than the log allows is kept one
// character over the limit, so it reads as a line this program did not write.
LineRead readLogLine(std::FILE* f, std::string* line)
{
    line->clear();
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n')
        if (line->size() <= kMaxLogLine) line->push_back(static_cast<char>(c));
    if (std::ferror(f)) return LineRead::Error;
    if (c == EOF && line->empty()) return LineRead::End;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return LineRead::Line;
}

// A logged picture path names a file under the working directory: relative, and never
// climbing out of it. Anything else is not read.
bool isPathUnderWorkDir(const std::string& path)
{
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// One reading's page: an empty line, or a voided reading's banner (after the page break from the second page on), the
// picture, an empty line, the data table, an empty line, the sign-off table and the line below.
// False when the page has no picture though the log names one.
// A voided reading's page says so across its top, with the reason.
bool addReadingPage(const fs::path& root, DocxDocument& doc, const ReportReading& r, bool defined, bool first,
                    const std::string* voidReason)
{
    if (voidReason) doc.banner("VOID: " + *voidReason, !first);
    else doc.paragraph({}, !first);
    // Read from its file as the document is written; one that is missing, unreadable, too large
    // or outside the working directory is left out.
    const bool pictured = isPathUnderWorkDir(r.imagePath) &&
                          doc.pictureFile((root / r.imagePath).string(), kMaxPictureHeight, kMaxPictureBytes);
    doc.paragraph();
    std::vector<std::vector<std::string>> rows;
    for (auto& [label, value] : reportRows(r, defined)) rows.push_back({label, value});
    doc.table({2.5, 5.0}, rows);
    doc.paragraph();
    doc.table({3.5, 3.5}, {{"Completed by:", "Reviewed by:"}});
    doc.paragraph();
    return pictured || r.imagePath == kNoPicture;
}

// The page of a line that does not read as a reading: it says so and shows the line.
void addUnreadablePage(DocxDocument& doc, int lineNumber, const std::string& line, bool first)
{
    doc.paragraph({}, !first);
    doc.paragraph("Line " + std::to_string(lineNumber) + " of the session log could not be read:");
    doc.paragraph(line);
}

// The statistics page's table fills the text width (7.5 in); its letters are 7 pt, smaller where
// the figures need it. Word's and LibreOffice's cells have 0.08 in and 0.075 in inner margins on
// each side. Then each class's chart, two to a page.
constexpr double kStatsTableInches = 7.5;
constexpr double kStatsPoints = 7.0;
constexpr double kStatsMinPoints = 5.0;
constexpr double kCellPaddingInches = 2 * 0.08 + 0.02;
constexpr int kChartWidthPx = 1500, kChartHeightPx = 900;
constexpr double kChartHeight = 3.4;   // inches: the table and two charts on the page
constexpr char kOhm[] = "\u03a9";

// The last page: "Statistics", the table of classes, the run rules, and each class's chart where
// it has one (two readings at least) and a painter draws it.
void addStatisticsPage(DocxDocument& doc, const std::vector<StatSample>& samples, StatsChartPainter* painter,
                       bool first)
{
    const std::vector<ClassStats> classes = statisticsByClass(samples);
    doc.heading("Statistics", !first);
    doc.paragraph("Readings by coupon class, voided readings left out; limits and sigma from the I-MR chart.");
    std::vector<std::vector<std::string>> rows{statsColumns()};
    for (const ClassStats& c : classes) rows.push_back(statsRow(c, kOhm));
    // Widths from the figures in the widest common sans face: the document names Arial, and
    // the reader's word processor may have another face in its place.
    TableFitRequest fit;
    fit.total = kStatsTableInches;
    fit.padding = kCellPaddingInches;
    fit.points = kStatsPoints;
    fit.minPoints = kStatsMinPoints;
    fit.rows = rows;
    const FittedTable table = fitTable(fit, [](std::string_view text, double points, bool bold) {
        return wideSansEm(text, bold) * points / 72.0;
    });
    doc.table(table.widths, rows, table.points, true);
    doc.paragraph();
    if (classes.empty()) doc.paragraph("No readings to summarize.");
    doc.paragraph("Run rules:");
    for (const std::string& rule : runRuleLines()) doc.paragraph(rule);
    for (const ClassStats& c : classes) {
        if (!painter || !c.chart.available) continue;
        // The picture carries the class's name as its title.
        doc.picture(painter->png(c, kChartWidthPx, kChartHeightPx), kChartHeight);
    }
}

constexpr PdfMessage kPdfFailures[] = {
    {-1, 2311, "Cannot draw the PDF report."},
    {-2, 2312, "Cannot open last log file for the PDF report."},
    {-3, 2313, "Cannot write the PDF report. Please verify that the session directory can be written."},
};

// A reading's trace file is the picture's name with ".csv": "in,Ohm" and a point per line.
constexpr size_t kMaxTraceBytes = size_t{1} << 20;
constexpr size_t kMaxTracePoints = 8192;

std::string fixed3(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%3.3f", v);
    return text;
}

// The trace beside a logged picture, or nothing when the picture was not saved, the path leaves
// the working directory, or the file does not read as a trace.
void readTrace(const fs::path& root, const std::string& imagePath, PdfGraph* graph)
{
    constexpr std::string_view kPng = ".png";
    if (!isPathUnderWorkDir(imagePath) || !imagePath.ends_with(kPng)) return;
    const std::string csv = imagePath.substr(0, imagePath.size() - kPng.size()) + ".csv";
    FileRead file = readFileUpTo((root / csv).string(), kMaxTraceBytes);
    if (!file.opened || file.readFailed || !file.complete) return;
    const std::string& text = file.bytes;
    size_t at = text.find('\n');
    if (at == std::string::npos || text.compare(0, 6, "in,Ohm") != 0) return;
    std::vector<double> x, y;
    while (++at < text.size() && x.size() < kMaxTracePoints) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        char* stop = nullptr;
        const double px = std::strtod(line.c_str(), &stop);
        if (stop == line.c_str() || *stop != ',') return;
        const char* second = stop + 1;
        const double py = std::strtod(second, &stop);
        if (stop == second || (*stop != '\0' && *stop != '\r') || !std::isfinite(px) || !std::isfinite(py)) return;
        x.push_back(px);
        y.push_back(py);
        at = end;
    }
    graph->x = std::move(x);
    graph->y = std::move(y);
}

// A logged text without the space the log writes after it inside its quotes.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The page of a reading that reads: its data table and its graph.
PdfReadingPage readingPage(const ReportSource& source, int line, const ReportReading& r, bool defined,
                           const std::string* voidReason)
{
    PdfReadingPage page;
    page.title = defined ? "Coupon " + r.coupon : "Serial " + r.serial;
    page.verdict = r.verdict;
    page.voided = voidReason != nullptr;
    if (voidReason) page.voidReason = *voidReason;
    page.rows = reportRows(r, defined);
    PdfGraph& g = page.graph;
    g.lower = r.lower;
    g.upper = r.upper;
    g.spec = r.zSpec;
    g.average = r.zReading;
    g.minimum = r.zMin;
    g.maximum = r.zMax;
    readTrace(source.root, r.imagePath, &g);
    if (source.couponOf) g.coupon = source.couponOf(line);
    g.caption = page.title + (r.isDiff == 1 ? " (Differential)" : " (Single-ended)") + ": " + r.verdict +
                ", average " + fixed3(r.zReading) + " Ohm, limits " + fixed3(r.lower) + " / " + fixed3(r.upper) +
                " Ohm, " + r.timestamp;
    if (g.x.empty()) g.caption += " (no trace file)";
    return page;
}

}  // namespace

std::string pdfReportPath(const std::string& docxPath)
{
    constexpr std::string_view kDocx = ".docx";
    if (!docxPath.ends_with(kDocx)) return docxPath + ".pdf";
    return docxPath.substr(0, docxPath.size() - kDocx.size()) + ".pdf";
}

const PdfMessage* findPdfFailure(int result)
{
    for (const PdfMessage& m : kPdfFailures)
        if (m.result == result) return &m;
    return nullptr;
}

PdfReport describePdfReport(const ReportSource& source, PdfPaper paper, int* result, std::string* why)
{
    PdfReport report;
    report.paper = paper;
    report.header = reportHeaderText(productTitle(), source.channels);
    report.creator = productTitle();
    File log = openLog(source.logPath, why);
    if (!log) {
        *result = -2;
        return report;
    }
    const std::map<int, std::string> voids = readVoids(source.logPath);
    std::string line;
    const bool defined = readLogLine(log.get(), &line) == LineRead::Line && isDefinedHeader(line);
    std::optional<ReportReading> first;
    std::vector<StatSample> samples;
    for (int number = 2; readLogLine(log.get(), &line) == LineRead::Line && !line.empty(); ++number) {
        ++report.pageCount;
        ReportReading r;
        if (!parseReportLine(line, defined, &r)) {
            ++report.unreadable;
            continue;
        }
        const auto v = voids.find(number);
        const bool voided = v != voids.end();
        if (!first) {
            first = r;
            report.firstStamp = r.timestamp;
        }
        report.lastStamp = r.timestamp;
        ++report.readings;
        if (voided) ++report.voided;
        else if (r.verdict == "PASS") ++report.passed;
        else ++report.failed;
        if (!voided) samples.push_back(reportSample(r, defined));
        report.table.push_back({defined ? r.coupon : r.serial, voided ? "VOID" : r.verdict, fixed3(r.zReading),
                                fixed3(r.zMin), fixed3(r.zMax), fixed3(r.lower) + " / " + fixed3(r.upper)});
    }
    // A quick session's ID is its directory's name: "sessions/<ID>/_log.csv".
    const std::string directory = fs::path(source.logPath).parent_path().filename().string();
    if (first && defined) {
        report.session = {{"Session ID:", first->sessionId}, {"Board ID:", first->boardId},
                          {"Customer:", first->customer},   {"Part / Rev:", first->part + " / " + first->revision}};
        report.title = "Session report " + trimmed(first->sessionId) + ", board " + trimmed(first->boardId);
    } else {
        report.session = {{"Session ID:", directory}, {"Session:", "Quick session"}};
        report.title = "Session report " + directory;
    }
    report.classes = statisticsByClass(samples);
    const int judged = report.passed + report.failed;
    if (judged > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f %%", 100.0 * report.passed / judged);
        report.yield = text;
    } else {
        report.yield = "-";
    }
    *result = 1;
    return report;
}

// The log read again from its start, a page per line as the renderer asks for it.
struct LogPdfPages::Reading {
    ReportSource source;
    File log;
    std::map<int, std::string> voids;
    bool defined = false;
    int number = 1;       // the log's line last read
    int left = 0;         // pages still to give
};

LogPdfPages::LogPdfPages(const ReportSource& source, int count) : reading_(std::make_unique<Reading>())
{
    Reading& r = *reading_;
    r.source = source;
    std::string why, line;
    r.log = openLog(source.logPath, &why);
    if (!r.log) return;
    r.voids = readVoids(source.logPath);
    r.defined = readLogLine(r.log.get(), &line) == LineRead::Line && isDefinedHeader(line);
    r.left = count;
}

LogPdfPages::~LogPdfPages() = default;

bool LogPdfPages::next(PdfReadingPage* page)
{
    Reading& r = *reading_;
    std::string line;
    if (r.left <= 0 || !r.log || readLogLine(r.log.get(), &line) != LineRead::Line || line.empty()) return false;
    --r.left;
    ++r.number;
    ReportReading reading;
    if (!parseReportLine(line, r.defined, &reading)) {
        *page = {};
        page->readable = false;
        page->title = "Line " + std::to_string(r.number) + " of the session log could not be read:";
        page->line = line;
        return true;
    }
    const auto v = r.voids.find(r.number);
    *page = readingPage(r.source, r.number, reading, r.defined, v == r.voids.end() ? nullptr : &v->second);
    return true;
}

BuiltPdf buildPdfReport(const ReportSource& source, const std::string& path, PdfPaper paper,
                        PdfRenderer& renderer, const FileFaults& faults)
{
    BuiltPdf built;
    const PdfReport report = describePdfReport(source, paper, &built.result, &built.why);
    if (built.result != 1) return built;
    LogPdfPages pages(source, report.pageCount);
    SafeFile out(faults);
    if (!out.create(path)) {
        built.result = -3;
        return built;
    }
    // The bytes go to the file as each page is drawn; a refused write stops the drawing.
    bool refused = false;
    const bool drawn = renderer.render(report, pages, [&](std::string_view bytes) {
        refused = refused || !out.write(bytes);
        return !refused;
    });
    if (!drawn) built.result = refused ? -3 : -1;
    else built.result = out.commit() ? 1 : -3;
    return built;
}

const ReportMessage* findReportFailure(int result)
{
    for (const ReportMessage& m : kFailures)
        if (m.result == result) return &m;
    return nullptr;
}

BuiltReport buildReport(const ReportSource& source, const FileFaults& faults)
{
    BuiltReport built;
    File log = openLog(source.logPath, &built.why);
    if (!log) {
        built.result = -2;
        return built;
    }

    // The document's body waits on disk beside the report, in a file that is gone once closed.
    DocxDocument doc(fs::path(source.reportPath).parent_path());
    doc.setPage(kPageWidth, kPageHeight, kMargin);
    doc.setHeader(reportHeaderText(productTitle(), source.channels));

    const std::map<int, std::string> voids = readVoids(source.logPath);
    std::string line;
    const bool defined = readLogLine(log.get(), &line) == LineRead::Line && isDefinedHeader(line);
    int pages = 0;
    std::vector<StatSample> samples;
    for (int number = 2; readLogLine(log.get(), &line) == LineRead::Line && !line.empty(); ++number) {
        ReportReading r;
        if (!parseReportLine(line, defined, &r)) {
            addUnreadablePage(doc, number, line, pages == 0);
        } else {
            const auto v = voids.find(number);
            if (!addReadingPage(source.root, doc, r, defined, pages == 0, v == voids.end() ? nullptr : &v->second))
                ++built.missingPictures;
            if (v == voids.end() && source.statistics.on) samples.push_back(reportSample(r, defined));
        }
        ++pages;
    }
    log.reset();
    if (source.statistics.on) addStatisticsPage(doc, samples, source.statistics.painter, pages == 0);

    SafeFile out(faults);
    const bool written = out.create(source.reportPath) && doc.write(out) && out.commit();
    built.result = written ? 1 : -1;
    return built;
}

std::string reportFailure(int result)
{
    const ReportMessage* m = findReportFailure(result);
    return m ? "ERROR #" + std::to_string(m->code) + ": " + m->text : std::string();
}

RemadeReport remakeReport(const fs::path& logPath, int channels, const FileFaults& faults, PdfRenderer* renderer,
                          PdfPaper paper, const CouponLookup& couponOf, const ReportStatistics& statistics)
{
    RemadeReport out;
    std::error_code ec;
    const fs::path log = fs::absolute(logPath, ec).lexically_normal();
    const std::string name = log.filename().string();
    constexpr std::string_view kLogEnd = "_log.csv";
    if (ec || !name.ends_with(kLogEnd)) {
        out.result = -3;
        out.error = logPath.string() + " is not a session log: its name does not end in \"_log.csv\".";
        return out;
    }
    out.reportPath = (log.parent_path() / (name.substr(0, name.size() - kLogEnd.size()) + "_report.docx")).string();
    // The log is "sessions/<ID>/<board>_log.csv" in the directory the session ran in.
    const fs::path root = log.parent_path().parent_path().parent_path();
    const BuiltReport built = buildReport({log.string(), out.reportPath, root, channels, {}, statistics}, faults);
    out.result = built.result;
    out.missingPictures = built.missingPictures;
    if (built.result == -2) out.error = "Cannot open the session log " + log.string() + built.why;
    if (built.result == -1)
        out.error = "Cannot write the report " + out.reportPath + ". Please verify that the session directory can be written.";
    if (renderer) {
        out.pdfPath = pdfReportPath(out.reportPath);
        const BuiltPdf pdf = buildPdfReport({log.string(), out.reportPath, root, channels, couponOf}, out.pdfPath, paper,
                                            *renderer, faults);
        out.pdfResult = pdf.result;
        if (pdf.result == -1) out.pdfError = "Cannot draw the PDF report " + out.pdfPath + ".";
        if (pdf.result == -2) out.pdfError = "Cannot open the session log " + log.string() + pdf.why;
        if (pdf.result == -3)
            out.pdfError = "Cannot write the PDF report " + out.pdfPath +
                           ". Please verify that the session directory can be written.";
    }
    return out;
}

}  // namespace kelvaro
