// The session report: one page per reading, written at the close of a session with readings,
// or made again later from a session log on disk.
#pragma once

#include <filesystem>
#include <string>

namespace kelvaro {

struct Program;
struct FileFaults;

// Writes the report of the session's log to its report path as a .docx document, one page per
// logged reading; a line that does not read gets a page saying so. 1 written; -1 the document
// could not be written (nothing is left under the report's name); -2 the log does not open.
int saveReport(Program& p);

// The message of a failed saveReport as the message log shows it: "ERROR #2051: ...".
std::string reportFailure(int result);

// The report of a session log on disk made again ("kelvaro --report", SESS:REPORT), without a
// running session: written beside the log under the name END SESSION gives it ("B_log.csv"
// gives "B_report.docx"). The log lies in "sessions/<ID>" under the directory the session ran
// in, and the picture paths it holds are taken from there, never outside it. channels gives
// the page header's model (0: the title alone).
struct RemadeReport {
    int result = 0;              // 1 written; -1 not written; -2 the log does not open; -3 not a log's name
    std::string reportPath;      // absolute
    std::string error;           // why not, when result is not 1
    int missingPictures = 0;     // pictures the log names that could not be read
};
RemadeReport remakeReport(const std::filesystem::path& logPath, int channels, const FileFaults& faults);

// Opens the last report in the desktop's default application. Returns 1.
int showReport(Program& p);

}  // namespace kelvaro
