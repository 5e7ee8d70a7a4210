/*
 * Builds a session's reports and turns a failing result into a message appended to the caller's
 * list. The result code passes through unchanged, so callers can act on it without reading the
 * messages.
 */
#include "session/session_reports.h"

namespace kelvaro {

int writeSessionReport(const ReportSource& source, const FileFaults& faults, std::vector<CapturedMessage>* said)
{
    const BuiltReport built = buildReport(source, faults);
    if (const ReportMessage* m = findReportFailure(built.result)) said->push_back({m->code, m->text});
    return built.result;
}

int writeSessionPdf(const ReportSource& source, const std::string& path, PdfPaper paper, PdfRenderer* renderer,
                    const FileFaults& faults, std::vector<CapturedMessage>* said)
{
    // No renderer is not a failure: nothing is said.
    if (!renderer) return 0;
    const BuiltPdf built = buildPdfReport(source, path, paper, *renderer, faults);
    if (const PdfMessage* m = findPdfFailure(built.result)) said->push_back({m->code, m->text});
    return built.result;
}

}  // namespace kelvaro
