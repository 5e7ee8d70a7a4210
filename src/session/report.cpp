#include "session/report.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/messages.h"
#include "core/program.h"
#include "core/version.h"
#include "files/docx.h"
#include "files/exports.h"
#include "files/read_file.h"
#include "files/safe_file.h"
#include "session/report_log.h"

namespace kelvaro {

namespace {

// Letter paper with half-inch margins: a text width of 7.5 in, the data table's width.
constexpr double kPageWidth = 8.5, kPageHeight = 11.0, kMargin = 0.5;
// A picture of unusual proportions is kept short enough for its tables to stay on its page.
constexpr double kMaxPictureHeight = 5.0;
constexpr size_t kMaxPictureBytes = size_t{32} << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

// The picture's bytes, or nothing when it is missing, unreadable or too large.
std::optional<std::string> readPicture(Program& p, const std::string& loggedPath)
{
    if (!isPathUnderWorkDir(loggedPath)) return std::nullopt;
    FileRead file = readFileUpTo(inWorkDir(p, loggedPath), kMaxPictureBytes);
    if (!file.opened || file.readFailed || !file.complete) return std::nullopt;
    return std::move(file.bytes);
}

// One reading's page: an empty line (after the page break from the second page on), the
// picture, an empty line, the data table, an empty line, the sign-off table and the line below.
void addReadingPage(Program& p, DocxDocument& doc, const ReportReading& r, bool defined, bool first)
{
    doc.paragraph({}, !first);
    if (std::optional<std::string> png = readPicture(p, r.imagePath)) doc.picture(std::move(*png), kMaxPictureHeight);
    doc.paragraph();
    std::vector<std::vector<std::string>> rows;
    for (auto& [label, value] : reportRows(r, defined)) rows.push_back({label, value});
    doc.table({2.5, 5.0}, rows);
    doc.paragraph();
    doc.table({3.5, 3.5}, {{"Completed by:", "Reviewed by:"}});
    doc.paragraph();
}

// The page of a line that does not read as a reading: it says so and shows the line.
void addUnreadablePage(DocxDocument& doc, int lineNumber, const std::string& line, bool first)
{
    doc.paragraph({}, !first);
    doc.paragraph("Line " + std::to_string(lineNumber) + " of the session log could not be read:");
    doc.paragraph(line);
}

int cannotWrite(Program& p)
{
    writeMessage(p, 2051, "Cannot write report. Please verify that the session directory can be written.",
                 kMessageLog);
    return -1;
}

}  // namespace

int saveReport(Program& p)
{
    const SessionState& s = p.state.session;
    File log(std::fopen(inWorkDir(p, s.logPath).c_str(), "rbe"));
    if (!log) {
        writeMessage(p, 2052, "Cannot open last log file.", kMessageLog);
        return -2;
    }

    DocxDocument doc;
    doc.setPage(kPageWidth, kPageHeight, kMargin);
    doc.setHeader(reportHeaderText(productTitle(), p.state.cal.channels));

    std::string line;
    const bool defined = readLogLine(log.get(), &line) == LineRead::Line && isDefinedHeader(line);
    int pages = 0;
    for (int number = 2; readLogLine(log.get(), &line) == LineRead::Line && !line.empty(); ++number) {
        ReportReading r;
        if (parseReportLine(line, defined, &r)) addReadingPage(p, doc, r, defined, pages == 0);
        else addUnreadablePage(doc, number, line, pages == 0);
        ++pages;
    }
    log.reset();

    const std::optional<std::string> bytes = doc.zip();
    if (!bytes) return cannotWrite(p);
    SafeFile out(p.fileFaults);
    if (!out.create(inWorkDir(p, s.reportPath)) || !out.write(*bytes) || !out.commit()) return cannotWrite(p);
    return 1;
}

int showReport(Program& p)
{
    // Without an application for the document the button would do nothing visible: say where
    // the report is.
    if (!p.desktop.openDocument(inWorkDir(p, p.state.session.reportPath))) {
        const std::string text = std::string("No application opened the report ") + p.state.session.reportPath + ".";
        writeMessage(p, 0, text, kMessageLog);
    }
    return 1;
}

}  // namespace kelvaro
