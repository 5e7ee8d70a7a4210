#include "files/session_report.h"

#include "base/time_text.h"
#include "files/session_paths.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

std::string printed(const char* format, double value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// What a decision rule means for false acceptance, U being an expanded uncertainty at k = 2
// (about 95 % coverage, so about 2.5 % on one side), in the manner of ILAC-G8.
std::string ruleMeaning(const std::string& rule)
{
    if (rule == "guarded")
        return "Guarded acceptance: PASS only inside the limits narrowed by U on each side; the probability of "
               "false acceptance is at most 2.5 %.";
    if (rule == "bands")
        return "Bands: PASS inside the limits by U or more, at most 2.5 % probability of false acceptance; "
               "CONDITIONAL PASS inside by less than U, up to 50 %; CONDITIONAL FAIL outside by less than U; "
               "FAIL outside by U or more.";
    return "Simple acceptance: judged as read, without U; near a limit the probability of false acceptance is "
           "up to 50 %.";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> findingsRows(const ReadingFindings& f)
{
    std::vector<std::pair<std::string, std::string>> rows;
    const bool valid = f.validity == "VALID";
    if (f.rule == "simple" && valid) {
        // Only the warning: the page is otherwise what it always was.
        const size_t at = f.reason.find("Coupon too short");
        if (at != std::string::npos) rows.push_back({"Warning:", f.reason.substr(at)});
        return rows;
    }
    rows.push_back({"Validity:", valid ? f.validity : f.validity + ": no coupon measured"});
    if (!f.reason.empty()) rows.push_back({"Reason:", f.reason});
    if (valid && f.worstIn && f.worstPercent && f.worstValue) {
        rows.push_back({"Worst Place:", printed("%.0f %% of the coupon", *f.worstPercent) + " (" +
                                            printed("%3.3f", *f.worstIn) + " in): " + printed("%3.3f", *f.worstValue) +
                                            " Ohm"});
    }
    if (valid && f.margin)
        rows.push_back({"Margin to Nearer Limit (Ohm):", printed("%3.3f", *f.margin) + ", " +
                                                             std::to_string(f.samplesOutside) + " samples outside"});
    rows.push_back({"Decision Rule / U (Ohm):", f.rule + " / " + printed("%3.3f", f.uncertainty)});
    rows.push_back({"False Acceptance:", ruleMeaning(f.rule)});
    return rows;
}

std::vector<std::pair<std::string, std::string>> traceRows(const ReadingTrace& t)
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (t.operatorBadge.empty() && t.verificationId.empty()) return rows;
    // The parts known, in order, between separators; "[none]" when none is.
    const auto joined = [](std::initializer_list<std::string> parts, const char* separator) {
        std::string text;
        for (const std::string& part : parts) {
            if (part.empty()) continue;
            if (!text.empty()) text += separator;
            text += part;
        }
        return text.empty() ? std::string("[none]") : text;
    };
    rows.push_back({"Operator:", joined({t.operatorBadge}, "")});
    rows.push_back({"Instrument:", joined({t.model, t.link, t.instrumentSerial.empty() ? "" : "S/N " + t.instrumentSerial}, " / ")});
    rows.push_back({"Program:", t.programVersion.empty() ? std::string("[none]") : "Kelvaro " + t.programVersion});
    rows.push_back({"Calibration:", joined({t.calibrationId, t.calibrationKind, t.calibrationTime}, ", ")});
    rows.push_back({"Verification:", joined({t.verificationId, t.verificationTime, t.verificationOutcome}, ", ")});
    return rows;
}

namespace {

// One reading's page: an empty line, or a voided reading's banner (after the page break from the second page on), the
// picture, an empty line, the data table, an empty line, the sign-off table and the line below.
// False when the page has no picture though the log names one.
// A voided reading's page says so across its top, with the reason.
bool addReadingPage(const fs::path& root, DocxDocument& doc, const ReportReading& r, bool defined, bool first,
                    const std::string* voidReason, const std::optional<CouponMarks>& kept)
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
    if (kept && kept->findings)
        for (auto& [label, value] : findingsRows(*kept->findings)) rows.push_back({label, value});
    if (kept && kept->trace)
        for (auto& [label, value] : traceRows(*kept->trace)) rows.push_back({label, value});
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
    const bool bands = statsShowBands(classes);
    std::vector<std::vector<std::string>> rows{statsColumns(bands)};
    for (const ClassStats& c : classes) rows.push_back(statsRow(c, kOhm, bands));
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
    const std::string csv = traceBesidePicture(imagePath);
    if (!isPathUnderWorkDir(imagePath) || csv.empty()) return;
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

// The PDF's data table: the .docx's rows, the texts without the space the log keeps after
// them, trace width and spacing with their unit, the time stamp with its time zone.
std::vector<std::pair<std::string, std::string>> pdfRows(const ReportReading& r, bool defined)
{
    std::vector<std::pair<std::string, std::string>> rows = reportRows(r, defined);
    for (auto& [label, value] : rows) {
        if (label == "Part / Rev:") value = trimmed(r.part) + " / " + trimmed(r.revision);
        else if (label == "Trace Width / Spacing:") label = "Trace Width / Spacing (mil):";
        else if (label == "Timestamp:") value = zonedLogStamp(r.timestamp);
        value = trimmed(std::move(value));
    }
    return rows;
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
    page.rows = pdfRows(r, defined);
    std::optional<CouponMarks> kept;
    if (source.couponOf) kept = source.couponOf(line);
    if (kept && kept->findings) {
        const ReadingFindings& f = *kept->findings;
        // The long texts go under the table, where they wrap.
        for (auto& [label, value] : findingsRows(f)) {
            if (label == "Reason:" || label == "Warning:" || label == "False Acceptance:")
                page.notes.push_back(label + " " + value);
            else
                page.rows.push_back({std::move(label), std::move(value)});
        }
        // The graph marks the worst place of a valid reading judged under a rule beyond simple.
        if (f.validity == "VALID" && f.rule != "simple" && f.worstIn && f.worstValue)
            page.graph.worst = std::pair{*f.worstIn, *f.worstValue};
    }
    // The calibration's and verification's ids and times are too long for a row: under the table.
    if (kept && kept->trace)
        for (auto& [label, value] : traceRows(*kept->trace)) {
            if (label == "Calibration:" || label == "Verification:") page.notes.push_back(label + " " + value);
            else page.rows.push_back({std::move(label), std::move(value)});
        }
    PdfGraph& g = page.graph;
    g.lower = r.lower;
    g.upper = r.upper;
    g.spec = r.zSpec;
    g.average = r.zReading;
    g.minimum = r.zMin;
    g.maximum = r.zMax;
    readTrace(source.root, r.imagePath, &g);
    if (kept && kept->end > kept->start) g.coupon = CouponMarks{kept->start, kept->end, {}, {}};
    g.caption = page.title + (r.isDiff == 1 ? " (Differential)" : " (Single-ended)") + ": " + r.verdict +
                ", average " + fixed3(r.zReading) + " Ohm, limits " + fixed3(r.lower) + " / " + fixed3(r.upper) +
                " Ohm, " + zonedLogStamp(r.timestamp);
    if (g.x.empty()) g.caption += " (no trace file)";
    return page;
}

}  // namespace


const PdfMessage* findPdfFailure(int result)
{
    for (const PdfMessage& m : kPdfFailures)
        if (m.result == result) return &m;
    return nullptr;
}

namespace {

// A logged reading as the statistics take it; where the program kept its findings, their
// validity tells a reading of no coupon logged FAIL (under the rule simple) from a coupon's.
StatSample judgedSample(const ReportSource& source, int line, const ReportReading& r, bool defined)
{
    StatSample sample = reportSample(r, defined);
    if (source.couponOf)
        if (const std::optional<CouponMarks> kept = source.couponOf(line); kept && kept->findings)
            setSampleVerdict(sample, r.verdict, kept->findings->validity);
    return sample;
}

// PASS over the judged readings not voided, "98.0 %"; "-" with none.
std::string yieldText(int passed, int failed)
{
    const int judged = passed + failed;
    if (judged <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * passed / judged);
    return text;
}

// The description of one log, and the samples its statistics come from, in the log's order.
PdfReport describeLog(const ReportSource& source, PdfPaper paper, int* result, std::string* why,
                      std::vector<StatSample>* samplesOut);

}  // namespace

PdfReport describePdfReport(const ReportSource& source, PdfPaper paper, int* result, std::string* why)
{
    std::vector<StatSample> samples;
    return describeLog(source, paper, result, why, &samples);
}

std::optional<std::vector<StatSample>> logSamples(const std::string& logPath, std::string* why)
{
    std::vector<StatSample> samples;
    int result = 0;
    describeLog({logPath, "", {}, 0}, PdfPaper::Locale, &result, why, &samples);
    if (result != 1) return std::nullopt;
    return samples;
}

namespace {

PdfReport describeLog(const ReportSource& source, PdfPaper paper, int* result, std::string* why,
                      std::vector<StatSample>* samplesOut)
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
    std::vector<StatSample>& samples = *samplesOut;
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
            report.firstStamp = zonedLogStamp(r.timestamp);
        }
        report.lastStamp = zonedLogStamp(r.timestamp);
        ++report.readings;
        const StatSample sample = judgedSample(source, number, r, defined);
        // A reading that measured no coupon is neither passed nor failed: the yield leaves it out.
        if (voided) ++report.voided;
        else if (sample.valid) ++(sample.pass ? report.passed : report.failed);
        if (!voided) samples.push_back(sample);
        report.table.push_back({defined ? r.coupon : r.serial, voided ? "VOID" : r.verdict, fixed3(r.zReading),
                                fixed3(r.zMin), fixed3(r.zMax), fixed3(r.lower) + " / " + fixed3(r.upper)});
    }
    // A quick session's ID is its directory's name: "sessions/<ID>/_log.csv".
    const std::string directory = fs::path(source.logPath).parent_path().filename().string();
    if (first && defined) {
        report.session = {{"Session ID:", trimmed(first->sessionId)},
                          {"Board ID:", trimmed(first->boardId)},
                          {"Customer:", trimmed(first->customer)},
                          {"Part / Rev:", trimmed(first->part) + " / " + trimmed(first->revision)}};
        report.title = "Session report " + trimmed(first->sessionId) + ", board " + trimmed(first->boardId);
    } else {
        report.session = {{"Session ID:", directory}, {"Session:", "Quick session"}};
        report.title = "Session report " + directory;
    }
    report.classes = statisticsByClass(samples);
    report.yield = yieldText(report.passed, report.failed);
    *result = 1;
    return report;
}

}  // namespace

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

std::vector<fs::path> lotLogs(const fs::path& root, const std::string& lot)
{
    if (lot.empty() || lot == "." || lot == ".." || lot.find('/') != std::string::npos) return {};
    std::vector<std::pair<long long, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(root / sessionFolder(lot), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isSessionLogName(name) || !it->is_regular_file(ec)) continue;
        std::string why;
        File log = openLog(it->path().string(), &why);
        if (!log) continue;
        std::string line;
        const bool defined = readLogLine(log.get(), &line) == LineRead::Line && isDefinedHeader(line);
        // Its first reading: the time it is ordered by (a log without one has no pages).
        std::optional<long long> first;
        bool reading = false;
        while (!reading && readLogLine(log.get(), &line) == LineRead::Line && !line.empty()) {
            ReportReading r;
            if (!parseReportLine(line, defined, &r)) continue;
            reading = true;
            first = logStampTime(r.timestamp);
        }
        if (reading) found.push_back({first.value_or(std::numeric_limits<long long>::max()), it->path()});
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> logs;
    for (auto& [time, path] : found) logs.push_back(std::move(path));
    return logs;
}


PdfReport describeLotPdfReport(const std::string& lot, const std::vector<ReportSource>& boards, PdfPaper paper,
                               int* result, std::string* why)
{
    PdfReport report;
    report.paper = paper;
    report.heading = "Lot Report";
    report.header = reportHeaderText(productTitle(), boards.empty() ? 0 : boards.front().channels);
    report.creator = productTitle();
    report.title = "Lot report " + lot;
    std::vector<StatSample> samples;
    std::optional<long long> firstTime, lastTime;
    std::string names;
    for (const ReportSource& source : boards) {
        int boardResult = 0;
        std::string boardWhy;
        PdfReport board = describeLog(source, paper, &boardResult, &boardWhy, &samples);
        if (boardResult != 1) {
            *result = -2;
            *why = " " + source.logPath + boardWhy;
            return report;
        }
        // Its name: the Board ID of a defined session's log; a quick session has one log.
        std::string name = "Quick session";
        for (const auto& [label, value] : board.session)
            if (label == "Board ID:") name = value;
        if (report.boards.empty() && board.session.size() == 4) {
            report.session = {{"Session ID:", lot}, board.session[2], board.session[3]};
        }
        board.title = "Lot report " + lot + ", board " + name;
        board.classes.clear();
        report.readings += board.readings;
        report.passed += board.passed;
        report.failed += board.failed;
        report.voided += board.voided;
        report.unreadable += board.unreadable;
        report.boardTable.push_back({name, board.readings, board.passed, board.failed, board.voided, board.yield,
                                     board.firstStamp, board.lastStamp});
        names += (names.empty() ? "" : ", ") + name;
        // The lot's first and last readings, by the instants the stamps name.
        const std::optional<long long> first = logStampTime(board.firstStamp.substr(0, board.firstStamp.find(" UTC")));
        const std::optional<long long> last = logStampTime(board.lastStamp.substr(0, board.lastStamp.find(" UTC")));
        if (report.firstStamp.empty() || (first && (!firstTime || *first < *firstTime))) {
            report.firstStamp = board.firstStamp;
            firstTime = first;
        }
        if (report.lastStamp.empty() || (last && (!lastTime || *last >= *lastTime))) {
            report.lastStamp = board.lastStamp;
            lastTime = last;
        }
        report.boards.push_back(std::move(board));
    }
    if (report.readings + report.unreadable == 0) {
        *result = -4;
        *why = ": the lot " + lot + " has no readings.";
        return report;
    }
    if (report.session.empty()) report.session = {{"Session ID:", lot}};
    report.session.push_back({"Boards:", std::to_string(report.boards.size()) + " (" + names + ")"});
    report.classes = statisticsByClass(samples);
    report.yield = yieldText(report.passed, report.failed);
    *result = 1;
    return report;
}

LotPdfPages::LotPdfPages(const std::vector<ReportSource>& boards, const PdfReport& lot)
{
    for (size_t b = 0; b < boards.size() && b < lot.boards.size(); ++b)
        boards_.push_back({boards[b], lot.boards[b].pageCount});
}

bool LotPdfPages::next(PdfReadingPage* page)
{
    // A board whose pages are all given makes way for the next; one that ends before its count
    // (its log changed since) ends the pages: the next board's must not stand in for them.
    while (at_ < boards_.size() && boards_[at_].second <= 0) {
        reading_.reset();
        ++at_;
    }
    if (at_ >= boards_.size()) return false;
    if (!reading_) reading_ = std::make_unique<LogPdfPages>(boards_[at_].first, boards_[at_].second);
    if (!reading_->next(page)) return false;
    --boards_[at_].second;
    return true;
}

BuiltPdf buildLotPdfReport(const std::string& lot, const std::vector<ReportSource>& boards, const std::string& path,
                           PdfPaper paper, PdfRenderer& renderer, const FileFaults& faults)
{
    BuiltPdf built;
    const PdfReport report = describeLotPdfReport(lot, boards, paper, &built.result, &built.why);
    if (built.result != 1) return built;
    LotPdfPages pages(boards, report);
    SafeFile out(faults);
    if (!out.create(path)) {
        built.result = -3;
        return built;
    }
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
            std::optional<CouponMarks> kept;
            if (source.couponOf) kept = source.couponOf(number);
            if (!addReadingPage(source.root, doc, r, defined, pages == 0, v == voids.end() ? nullptr : &v->second,
                                kept))
                ++built.missingPictures;
            if (v == voids.end() && source.statistics.on) {
                StatSample sample = reportSample(r, defined);
                if (kept && kept->findings) setSampleVerdict(sample, r.verdict, kept->findings->validity);
                samples.push_back(std::move(sample));
            }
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
    if (ec || !isSessionLogName(name)) {
        out.result = -3;
        out.error = logPath.string() + " is not a session log: its name does not end in \"";
        out.error += kLogEnd;
        out.error += "\".";
        return out;
    }
    out.reportPath = (log.parent_path() / *besideLog(name, kReportEnd)).string();
    // The log is "sessions/<ID>/<board>_log.csv" in the directory the session ran in.
    const fs::path root = log.parent_path().parent_path().parent_path();
    const BuiltReport built = buildReport({log.string(), out.reportPath, root, channels, couponOf, statistics}, faults);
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
