#include "program/report.h"

#include <string>

#include "files/session_report.h"
#include "program/exports.h"
#include "program/messages.h"
#include "program/program.h"

namespace kelvaro {

int saveReport(Program& p)
{
    const SessionState& s = p.state.session;
    const BuiltReport built = buildReport(
        {inWorkDir(p, s.logPath), inWorkDir(p, s.reportPath), p.workDir, p.instrument.cal.channels}, p.fileFaults);
    if (const ReportMessage* m = findReportFailure(built.result)) writeMessage(p, m->code, m->text, kMessageLog);
    return built.result;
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
