/*
 * Builds session paths as plain strings and never touches the disk. sessionFolder() gives the
 * start that sessionPaths() and lotReportPath() extend, while besideLog(), pdfReportPath() and
 * traceBesidePicture() exchange the end of a name for another. Log names are made and recognized
 * through the same kLogEnd, so the two stay in step.
 */
#include "files/session_paths.h"

namespace kelvaro {

std::string sessionFolder(std::string_view sessionId)
{
    std::string dir(kSessionsFolder);
    dir += '/';
    dir += sessionId;
    return dir;
}

SessionPaths sessionPaths(std::string_view sessionId, std::string_view boardId)
{
    SessionPaths paths;
    paths.dir = sessionFolder(sessionId);
    paths.readings = paths.dir + '/';
    paths.readings += kReadingsFolder;
    paths.log = paths.dir + '/';
    // With an empty board ID the name is just "_log.csv", which isSessionLogName() still accepts.
    paths.log += boardId;
    paths.log += kLogEnd;
    paths.report = paths.dir + '/';
    paths.report += boardId;
    paths.report += kReportEnd;
    return paths;
}

std::string readingFilePath(std::string_view sessionDir, std::string_view boardId, std::string_view stamp,
                            int reading, std::string_view extension)
{
    std::string path(sessionDir);
    path += '/';
    path += kReadingsFolder;
    path += '/';
    path += boardId;
    path += '_';
    path += stamp;
    path += '-';
    path += std::to_string(reading);
    path += extension;
    return path;
}

std::string traceBesidePicture(std::string_view picturePath)
{
    constexpr std::string_view kPng = ".png";
    // The match is case-sensitive, and the "NULL" logged for an unsaved picture gives "" here, so
    // readTrace() looks for no file.
    if (!picturePath.ends_with(kPng)) return {};
    std::string csv(picturePath.substr(0, picturePath.size() - kPng.size()));
    csv += ".csv";
    return csv;
}

bool isSessionLogName(std::string_view fileName)
{
    return fileName.ends_with(kLogEnd);
}

std::optional<std::string> besideLog(std::string_view logPath, std::string_view end)
{
    if (!logPath.ends_with(kLogEnd)) return std::nullopt;
    // The directory part stays: "sessions/S1/B7_log.csv" with "_voids.csv" gives
    // "sessions/S1/B7_voids.csv".
    std::string path(logPath.substr(0, logPath.size() - kLogEnd.size()));
    path += end;
    return path;
}

std::string pdfReportPath(const std::string& docxPath)
{
    constexpr std::string_view kDocx = ".docx";
    // Another name gets ".pdf" added, so the result always differs from the path passed in.
    if (!docxPath.ends_with(kDocx)) return docxPath + ".pdf";
    return docxPath.substr(0, docxPath.size() - kDocx.size()) + ".pdf";
}

std::string lotReportPath(const std::string& lot)
{
    std::string path = sessionFolder(lot);
    path += '/';
    path += lot;
    path += "_lot.pdf";
    return path;
}

}  // namespace kelvaro
