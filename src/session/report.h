// The session report: one page per reading, written at the close of a session with readings.
#pragma once

namespace kelvaro {

struct Program;

// Writes the report of the session's log to its report path as a .docx document, one page per
// logged reading; a line that does not read gets a page saying so. 1 written; -1 the document
// could not be written (nothing is left under the report's name); -2 the log does not open.
int saveReport(Program& p);

// Opens the last report in the desktop's default application. Returns 1.
int showReport(Program& p);

}  // namespace kelvaro
