// The running session's report: written at the close of a session with readings, and opened
// for the operator. The documents themselves, and remaking them from a log on disk, are in
// files/session_report.h and files/pdf_report.h, included here for the callers of both.
#pragma once

#include <string>

#include "files/pdf_report.h"
#include "files/session_report.h"

namespace kelvaro {

struct Program;

// Writes the report of the session's log to its report path as a .docx document, one page per
// logged reading; a line that does not read gets a page saying so. 1 written; -1 the document
// could not be written (nothing is left under the report's name); -2 the log does not open.
int saveReport(Program& p);

// The PDF report beside the .docx: a cover with the session's summary and a table of every
// reading, then a page per reading with its data table and graph. 1 written; 0 no renderer;
// -1 not drawn, -2 the log does not open, -3 not written (each reported, nothing left under
// the PDF's name). Made after the .docx, whatever became of it, and the other way round.
int savePdfReport(Program& p);


// The PDF report of a lot (every board logged under the Session ID, with the lot's statistics)
// at lotReportPath(lot) in the working directory: as buildLotPdfReport's result (0: no
// renderer), each failure said in the message log. *path: where it went.
int saveLotReport(Program& p, const std::string& lot, std::string* path);

// Opens the last report in the desktop's default application. Returns 1.
int showReport(Program& p);
// Opens the last PDF report in the desktop's default application. Returns 1.
int showReportPdf(Program& p);

}  // namespace kelvaro
