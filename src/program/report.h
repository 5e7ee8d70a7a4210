// The running session's report: written at the close of a session with readings, and opened
// for the operator. The document itself, and remaking it from a log on disk, are in
// files/session_report.h, included here for the callers of both.
#pragma once

#include "files/session_report.h"

namespace kelvaro {

struct Program;

// Writes the report of the session's log to its report path as a .docx document, one page per
// logged reading; a line that does not read gets a page saying so. 1 written; -1 the document
// could not be written (nothing is left under the report's name); -2 the log does not open.
int saveReport(Program& p);

// Opens the last report in the desktop's default application. Returns 1.
int showReport(Program& p);

}  // namespace kelvaro
