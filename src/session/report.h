// The session report: one page per reading, written at the close of a session with readings.
#pragma once

namespace kelvaro {

struct Program;

// Writes the report of the session's log to its report path. 1 written; -1 the document could
// not be written; -2 the log does not open.
int saveReport(Program& p);

// Opens the last report in the desktop's default application. Returns 1.
int showReport(Program& p);

}  // namespace kelvaro
