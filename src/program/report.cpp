/*
 * Turns the session's log, or the logs of one lot, into report documents and opens the finished
 * ones on the desktop. The saving functions gather paths, calibration channels and stored coupons
 * from the program's state, pass them to the writers, and put what the writers report into the
 * message log. Their result code goes back to the caller unchanged. The showing functions write
 * nothing, so the document has to be saved first.
 */
#include "program/report.h"

#include <filesystem>
#include <string>
#include <vector>

#include "files/session_report.h"
#include "files/work_dir.h"
#include "program/exports.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/results.h"
#include "session/session_reports.h"

namespace kelvaro {

namespace {

// Opens a document of the session; without an application for it the button would do nothing
// visible: say where it is.
void openReportDocument(Program& p, const std::string& path, const char* what)
{
    if (!p.desktop.openDocument(inWorkDir(p.workDir, path)))
        writeMessage(p, 0, std::string("No application opened the ") + what + " " + path + ".", kMessageLog);
}

}  // namespace

namespace {

// Messages captured during the writing are logged in order only after the writer has returned; the
// result passes through untouched.
int sayAll(Program& p, int result, const std::vector<CapturedMessage>& said)
{
    for (const CapturedMessage& m : said) writeMessage(p, m.code, m.text, kMessageLog);
    return result;
}

}  // namespace

int saveReport(Program& p)
{
    const SessionState& s = p.state.session;
    std::vector<CapturedMessage> said;
    const int result = writeSessionReport({inWorkDir(p.workDir, s.logPath), inWorkDir(p.workDir, s.reportPath), p.workDir,
                                           p.instrument.cal.channels, storeCoupons(p.results, s.logPath),
                                           {p.state.prefs.reportStatistics, p.chartPainter}},
                                          p.fileFaults, &said);
    return sayAll(p, result, said);
}

int savePdfReport(Program& p)
{
    // Without a renderer the result is 0 and no message is logged.
    if (!p.pdfRenderer) return 0;
    const SessionState& s = p.state.session;
    std::vector<CapturedMessage> said;
    const int result =
        writeSessionPdf({inWorkDir(p.workDir, s.logPath), inWorkDir(p.workDir, s.reportPath), p.workDir, p.instrument.cal.channels,
                         storeCoupons(p.results, s.logPath)},
                        inWorkDir(p.workDir, pdfReportPath(p.state.session.reportPath)), p.state.prefs.reportPaper, p.pdfRenderer, p.fileFaults, &said);
    return sayAll(p, result, said);
}

// path must not be null. It is set before the build, so it names a document even when the build
// then fails, but stays untouched without a renderer.
int saveLotReport(Program& p, const std::string& lot, std::string* path)
{
    if (!p.pdfRenderer) return 0;
    std::vector<ReportSource> boards;
    for (const std::filesystem::path& log : lotLogs(p.workDir, lot)) {
        // The store is asked by work-directory-relative path, as with the session's logPath:
        // work/a/b.log under work gives a/b.log, with forward slashes on Windows too.
        const std::string relative = log.lexically_relative(p.workDir).generic_string();
        boards.push_back({log.string(), "", p.workDir, p.instrument.cal.channels, storeCoupons(p.results, relative)});
    }
    *path = lotReportPath(lot);
    const BuiltPdf built =
        buildLotPdfReport(lot, boards, inWorkDir(p.workDir, *path), p.state.prefs.reportPaper, *p.pdfRenderer, p.fileFaults);
    // Handled before the failure lookup because this message names the lot.
    if (built.result == -4) {
        writeMessage(p, 0, "The lot " + lot + " has no readings: no lot report.", kMessageLog);
    } else if (const PdfMessage* m = findPdfFailure(built.result)) {
        // Only -2 appends the builder's own reason to the fixed text.
        writeMessage(p, m->code, std::string(m->text) + (built.result == -2 ? built.why : ""), kMessageLog);
    }
    return built.result;
}

int showReport(Program& p)
{
    openReportDocument(p, p.state.session.reportPath, "report");
    // Returns 1 even when no application opened the document; that shows only in the message log.
    return 1;
}

int showReportPdf(Program& p)
{
    openReportDocument(p, pdfReportPath(p.state.session.reportPath), "PDF report");
    return 1;
}

}  // namespace kelvaro
