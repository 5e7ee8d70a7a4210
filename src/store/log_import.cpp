#include "store/log_import.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "base/time_text.h"
#include "files/read_file.h"
#include "files/session_paths.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "store/record_ids.h"
#include "store/results_store.h"

namespace kelvaro {

namespace {

// Logs grow a line per reading; a log larger than this was not written by a bench.
constexpr size_t kMostLogBytes = size_t{256} << 20;

// Every board log of every session under workDir, relative to it, sorted.
std::vector<std::string> findLogs(const std::filesystem::path& workDir)
{
    namespace fs = std::filesystem;
    std::vector<std::string> logs;
    std::error_code ec;
    for (fs::directory_iterator dir(workDir / kSessionsFolder, ec), end; !ec && dir != end; dir.increment(ec)) {
        if (!dir->is_directory(ec)) continue;
        for (fs::directory_iterator file(dir->path(), ec), fileEnd; !ec && file != fileEnd; file.increment(ec)) {
            const std::string name = file->path().filename().string();
            if (isSessionLogName(name) && file->is_regular_file(ec))
                logs.push_back(sessionFolder(dir->path().filename().string()) + "/" + name);
        }
        ec.clear();
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// A defined session's text as the log quotes it, without the one space the log writes after it.
std::string sessionText(const std::string& logged)
{
    return logged.ends_with(' ') ? logged.substr(0, logged.size() - 1) : logged;
}

// The session of a log as its lines tell it: a defined session's texts from its first reading, a
// quick session's ID from its folder ("sessions/20261216_051039/_log.csv"), as the program names
// them when it stores the session itself; its uuid made from these.
StoredSession sessionOfLog(const std::string& logPath, bool defined,
                           const std::vector<std::pair<int, ReportReading>>& readings, const std::string& host)
{
    StoredSession s;
    s.kind = defined ? "defined" : "quick";
    if (defined && !readings.empty()) {
        const ReportReading& first = readings.front().second;
        s.sessionId = sessionText(first.sessionId);
        s.boardId = sessionText(first.boardId);
        s.customer = sessionText(first.customer);
        s.part = sessionText(first.part);
        s.revision = sessionText(first.revision);
    } else if (!defined) {
        const size_t folder = logPath.find('/') + 1;
        s.sessionId = logPath.substr(folder, logPath.find('/', folder) - folder);
    }
    if (!readings.empty()) s.startedIso = isoFromLogStamp(readings.front().second.timestamp);
    s.logPath = logPath;
    s.host = host;
    s.uuid = sessionUuid(s);
    return s;
}

// The stored session the log's readings join: the one stored with this uuid (by the program
// as the session ran, or an earlier import), else one the store holds for the log under a random
// uuid (stored before uuids were made from the log), else the session stored now. A log without
// readings takes any session stored for it, and has none stored for it: nothing would join it.
// False with *error when the store fails; session.uuid is empty when there is no session.
bool findSession(ResultsStore& store, StoredSession& session, bool hasReadings, std::string* error)
{
    error->clear();
    const std::vector<StoredSession> stored = store.sessionsOfLog(session.logPath, error);
    if (!error->empty()) return false;
    for (const StoredSession& s : stored)
        if (s.uuid == session.uuid) return true;
    for (const StoredSession& s : stored) {
        if (!hasReadings || !isNameUuid(s.uuid)) {
            session = s;
            return true;
        }
    }
    if (!hasReadings) {
        session.uuid.clear();
        return true;
    }
    return store.addSession(session, error);
}

// A reading's CSV, written beside its picture under the same name: its path when it is there.
std::string csvBeside(const std::filesystem::path& workDir, const std::string& imagePath)
{
    const std::string csv = traceBesidePicture(imagePath);
    if (csv.empty()) return {};
    std::error_code ec;
    return std::filesystem::is_regular_file(workDir / csv, ec) ? csv : std::string();
}

}  // namespace

ImportResult importSessionLogs(ResultsStore& store, const std::filesystem::path& workDir, const std::string& host)
{
    ImportResult result;
    for (const std::string& logPath : findLogs(workDir)) {
        const std::string fullPath = (workDir / logPath).string();
        const FileRead file = readFileUpTo(fullPath, kMostLogBytes);
        if (!file.opened || file.readFailed) {
            result.problems.push_back(logPath + ": cannot be read");
            continue;
        }
        if (!file.complete) {
            result.problems.push_back(logPath + ": too large for a session log");
            continue;
        }
        ++result.logs;

        // The log's lines without their line ends; the header is line 1.
        std::vector<std::string_view> lines;
        std::string_view text = file.bytes;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (line.ends_with('\r')) line.remove_suffix(1);
            lines.push_back(line);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        const bool defined = !lines.empty() && isDefinedHeader(lines[0]);

        std::vector<std::pair<int, ReportReading>> readings;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            ReportReading r;
            if (parseReportLine(lines[i], defined, &r)) readings.emplace_back(static_cast<int>(i + 1), std::move(r));
            else {
                ++result.unreadable;
                result.problems.push_back(logPath + " line " + std::to_string(i + 1) + ": does not read as a reading");
            }
        }

        std::string error;
        StoredSession session = sessionOfLog(logPath, defined, readings, host);
        if (!findSession(store, session, !readings.empty(), &error)) {
            result.problems.push_back(error);
            return result;
        }

        for (const auto& [line, r] : readings) {
            StoredReading stored = storedFromLog(r);
            stored.sessionUuid = session.uuid;
            stored.logPath = logPath;
            stored.logLine = line;
            stored.timeIso = isoFromLogStamp(r.timestamp);
            stored.host = host;
            stored.csvPath = csvBeside(workDir, stored.imagePath);
            bool added = false;
            if (!store.addReading(stored, &error, &added)) {
                result.problems.push_back(logPath + " line " + std::to_string(line) + ": " + error);
                return result;
            }
            if (added) ++result.added;
            else ++result.known;
        }
        // Readings stored before their session was (a store busy when the session started).
        if (!session.uuid.empty()) {
            const int joined = store.joinReadingsToSession(logPath, session.uuid, &error);
            if (joined < 0) {
                result.problems.push_back(error);
                return result;
            }
            result.joined += joined;
        }

        for (const auto& [line, reason] : readVoids(fullPath)) {
            StoredVoid v;
            v.logPath = logPath;
            v.logLine = line;
            v.reason = reason;
            v.host = host;
            if (!store.addVoid(v, &error)) {
                result.problems.push_back(logPath + " line " + std::to_string(line) + ": its void: " + error);
                return result;
            }
        }
    }
    return result;
}

namespace {

// A value as the log line writes it and reads back: so a reading stored as it is logged and one
// imported from its line hold the same value, and statistics from the store and the report agree.
double asLogged(double v, int decimals)
{
    char text[400];   // the widest double at three decimals: 309 digits, sign, point and decimals
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::strtod(text, nullptr);
}

}  // namespace

StoredReading storedFromLog(const ReportReading& r)
{
    StoredReading stored;
    stored.coupon = r.coupon;
    stored.serial = r.serial;
    stored.timestamp = r.timestamp;
    stored.verdict = r.verdict;
    // A line that names a reading of no coupon tells its validity; any other does not.
    if (r.verdict == "NO CONTACT" || r.verdict == "SHORT") stored.validity = r.verdict;
    stored.average = asLogged(r.zReading, 3);
    stored.nominal = asLogged(r.zSpec, 3);
    stored.minimum = asLogged(r.zMin, 3);
    stored.maximum = asLogged(r.zMax, 3);
    stored.lower = asLogged(r.lower, 3);
    stored.upper = asLogged(r.upper, 3);
    stored.differential = r.isDiff != 0;
    stored.trace = asLogged(r.trace, 1);
    stored.space = asLogged(r.space, 1);
    // "NULL" in the log: the picture was not written.
    if (r.imagePath != "NULL") stored.imagePath = r.imagePath;
    return stored;
}

}  // namespace kelvaro
