#include "program/void_reading.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "files/safe_file.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "files/work_dir.h"
#include "program/display.h"
#include "program/exports.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/results.h"
#include "program/session_panel.h"

namespace kelvaro {

namespace {

struct LastReading {
    int line = 0;                 // 0: none
    ReportReading reading;
};

// The last reading of the log not voided yet.
LastReading lastUnvoided(const std::string& logPath, const std::map<int, std::string>& voids)
{
    LastReading last;
    std::FILE* f = std::fopen(logPath.c_str(), "rb");
    if (f == nullptr) return last;
    std::string line;
    bool defined = false;
    int c = 0;
    for (int number = 1; c != EOF; ++number) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            defined = isDefinedHeader(line);
            continue;
        }
        ReportReading r;
        if (!line.empty() && !voids.contains(number) && parseReportLine(line, defined, &r)) last = {number, r};
    }
    std::fclose(f);
    return last;
}

// A new voids file gets its header first; one whose header did not get there whole is removed.
bool appendVoid(Program& p, const std::string& path, const std::string& line)
{
    LogFile file(p.fileFaults);
    if (file.open(path, true)) {
        if (!file.append(kVoidsHeader)) {
            file.close();
            std::remove(path.c_str());
            return false;
        }
    } else if (!file.open(path, false)) {
        return false;
    }
    const bool appended = file.append(line);
    return file.close() && appended;
}

// The session takes the void in: the counts, and a coupon left without a reading shown VOID and
// due again. With auto-advance on it is picked at once, to be measured again, unless a LOG
// waits (which logs under the pick in force).
void followVoid(Program& p, int line)
{
    SessionState& s = p.state.session;
    // A line the session does not count (its close failed) is not counted as voided either.
    const auto it = s.loggedLines.find(line);
    if (it == s.loggedLines.end()) return;
    ++s.voidedCount;
    const SessionState::Logged gone = it->second;
    s.loggedLines.erase(it);
    if (!gone.passed) --s.failedCount;
    const auto holds = [&](auto same) {
        return std::any_of(s.loggedLines.begin(), s.loggedLines.end(), [&](const auto& l) { return same(l.second); });
    };
    if (s.active == SessionKind::Quick) {
        // Its serial may be logged again without the question about a repeat.
        if (!holds([&](const SessionState::Logged& l) { return l.serial == gone.serial; }))
            s.serialsLogged.erase(gone.serial);
        return;
    }
    if (gone.coupon < 0) return;
    std::optional<bool> latest;   // the coupon's last reading not voided
    for (const auto& [number, l] : s.loggedLines)
        if (l.coupon == gone.coupon) latest = l.passed;
    s.couponLogged[gone.coupon] = latest ? 1 : 0;
    s.couponPassed[gone.coupon] = latest.value_or(false);
    s.couponVoided[gone.coupon] = !latest;
    showCouponMarks(p);
    if (latest || !p.state.prefs.autoAdvance || s.logWait.pending) return;
    pickCoupon(p.ui, s, gone.coupon);
}

}  // namespace

int voidLastReading(Program& p)
{
    const SessionState& s = p.state.session;
    if (s.active == SessionKind::None) {
        writeMessage(p, 2291, "No active log session.", kMessageLog);
        return -1;
    }
    const std::string logPath = inWorkDir(p.workDir, s.logPath);
    const std::optional<std::string> voidsPath = voidsPathOf(logPath);
    const LastReading last = voidsPath ? lastUnvoided(logPath, readVoids(logPath)) : LastReading{};
    if (last.line == 0) {
        writeMessage(p, 2292, "No reading to void.", kMessageLog);
        return -2;
    }
    const bool defined = s.active == SessionKind::Defined;
    VoidEntry v;
    v.line = last.line;
    v.reading = defined ? last.reading.coupon : last.reading.serial;
    v.readingTimestamp = last.reading.timestamp;
    // Picked from the list, never taken from a scanner's Enter: a scan typed into the question
    // must not void a reading with a serial for its reason.
    const std::optional<std::string> reason =
        p.desktop.reasonPopup("Void Last Reading", "Reason for voiding " + v.reading + " of " + v.readingTimestamp + ":",
                              p.state.prefs.voidReasons);
    if (!reason || reason->find_first_not_of(' ') == std::string::npos) return 0;
    v.reason = *reason;
    char stamp[32];
    formatLogStamp(p.clock.localDateTime(), stamp);
    v.timestamp = stamp;
    if (!appendVoid(p, *voidsPath, formatVoidLine(v))) {
        writeMessage(p, 2293, "Voids file could not be written.", kMessageLog);
        return -3;
    }
    writeMessage(p, 0, "Reading voided: " + v.reading + " of " + v.readingTimestamp + ".", kMessageLog);
    storeVoid(p, v);
    followVoid(p, v.line);
    return 1;
}

}  // namespace kelvaro
