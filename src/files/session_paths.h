// Where a session's files are: every path of a session, relative to the working directory, is
// made here. A session is a folder "sessions/<session ID>" holding each board's log, voids and
// reports, and "readings" with each logged reading's picture and trace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

// The folder of every session, under the working directory.
inline constexpr std::string_view kSessionsFolder = "sessions";
// The folder in each session that holds its readings' pictures and traces.
inline constexpr std::string_view kReadingsFolder = "readings";

// A session's paths; boardId is "" for a quick session.
struct SessionPaths {
    std::string dir, readings, log, report;
};
SessionPaths sessionPaths(std::string_view sessionId, std::string_view boardId);

// The folder of one session: "sessions/<session ID>".
std::string sessionFolder(std::string_view sessionId);

// A logged reading's file: "<sessionDir>/readings/<board ID>_<stamp>-<reading><extension>",
// the extension with its dot (".png", ".csv"). A quick session's files have no board ID.
std::string readingFilePath(std::string_view sessionDir, std::string_view boardId, std::string_view stamp,
                            int reading, std::string_view extension);

// The trace file a reading's picture has beside it: its name with ".csv" for ".png"; "" when
// the path is not a picture's.
std::string traceBesidePicture(std::string_view picturePath);

// The end of a board's session log's name: "<board>_log.csv".
inline constexpr std::string_view kLogEnd = "_log.csv";

// Whether a file name is a board's session log.
bool isSessionLogName(std::string_view fileName);

// A file beside a board's log: the log's name with its "_log.csv" end replaced by end (such as
// "_voids.csv", "_report.docx"); nothing when the name is not a log's.
std::optional<std::string> besideLog(std::string_view logPath, std::string_view end);
inline constexpr std::string_view kVoidsEnd = "_voids.csv";
inline constexpr std::string_view kReportEnd = "_report.docx";

// The PDF's name beside a .docx report: "B_report.docx" gives "B_report.pdf".
std::string pdfReportPath(const std::string& docxPath);

// The lot report's path: "sessions/<lot>/<lot>_lot.pdf", a name no board's files take (theirs
// end in the log's, the voids' and the reports' ends).
std::string lotReportPath(const std::string& lot);

}  // namespace kelvaro
