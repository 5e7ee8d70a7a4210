#include "files/session_report.h"

#include <unistd.h>

#include <algorithm>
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
#include "files/read_file.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "files/safe_file.h"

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

// The picture's bytes, or nothing when it is missing, unreadable or too large.
std::optional<std::string> readPicture(const fs::path& root, const std::string& loggedPath)
{
    if (!isPathUnderWorkDir(loggedPath)) return std::nullopt;
    FileRead file = readFileUpTo((root / loggedPath).string(), kMaxPictureBytes);
    if (!file.opened || file.readFailed || !file.complete) return std::nullopt;
    return std::move(file.bytes);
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
    std::optional<std::string> png = readPicture(root, r.imagePath);
    const bool pictured = png && doc.picture(std::move(*png), kMaxPictureHeight);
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

}  // namespace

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

    DocxDocument doc;
    doc.setPage(kPageWidth, kPageHeight, kMargin);
    doc.setHeader(reportHeaderText(productTitle(), source.channels));

    const std::map<int, std::string> voids = readVoids(source.logPath);
    std::string line;
    const bool defined = readLogLine(log.get(), &line) == LineRead::Line && isDefinedHeader(line);
    int pages = 0;
    for (int number = 2; readLogLine(log.get(), &line) == LineRead::Line && !line.empty(); ++number) {
        ReportReading r;
        if (!parseReportLine(line, defined, &r)) addUnreadablePage(doc, number, line, pages == 0);
        else if (const auto v = voids.find(number);
                 !addReadingPage(source.root, doc, r, defined, pages == 0, v == voids.end() ? nullptr : &v->second))
            ++built.missingPictures;
        ++pages;
    }
    log.reset();

    const std::optional<std::string> bytes = doc.zip();
    SafeFile out(faults);
    const bool written = bytes && out.create(source.reportPath) && out.write(*bytes) && out.commit();
    built.result = written ? 1 : -1;
    return built;
}

std::string reportFailure(int result)
{
    const ReportMessage* m = findReportFailure(result);
    return m ? "ERROR #" + std::to_string(m->code) + ": " + m->text : std::string();
}

RemadeReport remakeReport(const fs::path& logPath, int channels, const FileFaults& faults)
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
    const BuiltReport built = buildReport({log.string(), out.reportPath, root, channels}, faults);
    out.result = built.result;
    out.missingPictures = built.missingPictures;
    if (built.result == -2) out.error = "Cannot open the session log " + log.string() + built.why;
    if (built.result == -1)
        out.error = "Cannot write the report " + out.reportPath + ". Please verify that the session directory can be written.";
    return out;
}

}  // namespace kelvaro
