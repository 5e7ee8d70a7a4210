#include "program/log_reading.h"

#include <optional>
#include <string>

#include "files/safe_file.h"
#include "files/session_log.h"
#include "files/session_text.h"
#include "program/accessors.h"
#include "program/exports.h"
#include "program/log_request.h"
#include "program/messages.h"
#include "program/session_panel.h"
#include "program/program.h"
#include "program/results.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr char kNone[] = "[none]";

// The reading on display, as its log line holds it.
ReportReading takeReading(Program& p)
{
    ReportReading r;
    r.verdict = p.state.mask.passMask ? "PASS" : "FAIL";
    r.zReading = p.ui.getDouble(PANEL, PANEL_IMPED);
    r.zMin = p.ui.getDouble(PANEL, PANEL_MIN);
    r.zMax = p.ui.getDouble(PANEL, PANEL_MAX);
    r.lower = getLimitMin(p);
    r.upper = getLimitMax(p);
    r.zSpec = (r.lower + r.upper) / 2.0;
    r.isDiff = getDiff(p);
    return r;
}

// A quick session's list of what it logged: the newest first, with its verdict, and the count.
void listLoggedSerial(Program& p, const std::string& serial, const std::string& verdict)
{
    const SessionState& s = p.state.session;
    p.ui.insertListItem(PANEL, PANEL_SERIALS, 0, serial);
    p.ui.setListNote(PANEL, PANEL_SERIALS, 0, verdict);
    p.ui.setListIndex(PANEL, PANEL_SERIALS, 0);
    p.ui.setLabel(PANEL, PANEL_SERIALS, "Logged: " + std::to_string(s.readingCount) + ", " +
                                            std::to_string(s.failedCount) + " failed");
}

}  // namespace

int logData(Program& p)
{
    State& s = p.state;
    // The reading logged is the one on display as last judged: a box still held at an earlier
    // one shows it now.
    releaseVerdict(p);
    ReportReading r = takeReading(p);
    const bool defined = s.session.isActiveFile == 2;
    std::string typed;   // the quick session's serial as typed
    int loggedCoupon = -1;

    if (!defined) {
        r.serial = s.session.logWait.serial.value_or(p.ui.getText(PANEL, PANEL_SERIAL));
        s.session.logWait.serial.reset();   // taken: a later LOG takes its own
        if (const std::optional<SerialRefusal> refusal = serialRefusal(r.serial)) {
            writeMessage(p, 2116, refusal->message, kMessageLog);
            return -6;
        }
        typed = r.serial;
        if (r.serial.empty()) r.serial = kNone;
    }

    LogFile log(p.fileFaults);
    if (!log.open(inWorkDir(p, s.session.logPath), false)) {
        writeMessage(p, 2111, "Could not open log file.", kMessageLog);
        return -1;
    }

    if (defined) {
        const int item = p.ui.listIndex(PANEL, PANEL_COUPONS);
        r.coupon = item >= 0 ? p.ui.listLabel(PANEL, PANEL_COUPONS, item) : std::string();
        r.trace = p.ui.getDouble(PANEL, PANEL_TRACE);
        r.space = p.ui.getDouble(PANEL, PANEL_SPACE);
        if (item >= 0 && item < kCouponCount) {
            const int coupon = s.session.couponOfItem[item];
            s.session.couponLogged[coupon] = 1;
            s.session.couponPassed[coupon] = r.verdict == "PASS";
            s.session.couponVoided[coupon] = false;
            loggedCoupon = coupon;
            showCouponMarks(p);
        }
        const SessionDefinition& d = s.session.definition;
        r.sessionId = d.sessionId;
        r.boardId = d.boardId;
        r.customer = d.customer;
        r.part = d.part;
        r.revision = d.revision;
    }
    r.timestamp = s.stamps.timestampLog;
    // The line names the picture, so the picture comes first.
    r.imagePath = savePNG(p, 1);
    const std::optional<std::string> line = formatLogLine(r, defined);

    // The two kinds of session report the same failures under codes of their own.
    const int writeCode = defined ? 2112 : 2114;
    if (!line || !log.append(*line)) {
        writeMessage(p, writeCode, "Could not write log file.", kMessageLog);
        return defined ? -2 : -4;
    }
    ++s.session.logLines;
    writeMessage(p, 0, "Data logged successfully.", kMessageLog);
    if (!log.close()) {
        writeMessage(p, writeCode + 1, "Could not close log file.", kMessageLog);
        return defined ? -3 : -5;
    }
    const std::string csvPath = sessionReadingPath(p, ".csv");
    const bool csvWritten = saveCSV(p, 1) == 1;
    // After the files that are the reading's record: the store never costs them.
    storeReading(p, r, csvWritten ? csvPath : std::string());
    ++s.session.readingCount;
    s.session.loggedLines[s.session.logLines] = {loggedCoupon, typed, r.verdict == "PASS"};
    if (r.verdict == "FAIL") ++s.session.failedCount;
    if (!defined) {
        s.session.serialsLogged.insert(typed);
        listLoggedSerial(p, r.serial, r.verdict);
    }
    holdLoggedVerdict(p, defined ? r.coupon : r.serial, r.verdict == "PASS");
    if (!s.mask.passMask && s.prefs.failBeep) p.desktop.beep();
    return 1;
}

}  // namespace kelvaro
