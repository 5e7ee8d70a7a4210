#include "program/log_reading.h"

#include <optional>
#include <string>

#include "files/session_log.h"
#include "files/session_text.h"
#include "program/accessors.h"
#include "program/display.h"
#include "program/exports.h"
#include "program/log_request.h"
#include "program/messages.h"
#include "program/operator_badge.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/program.h"
#include "program/results.h"
#include "program/statistics.h"
#include "program/traceability.h"
#include "program/verdict_box.h"
#include "session/recorder.h"

namespace kelvaro {

namespace {

constexpr char kNone[] = "[none]";

// A reading as its log line holds it.
ReportReading logged(const Reading& reading)
{
    ReportReading r;
    // The rule simple says PASS or FAIL, as always; the others their band. A reading of no
    // coupon, logged where the preferences let it, says what it touched, never FAIL.
    const Judgement& j = reading.judgement;
    r.verdict = !reading.valid()                ? verdictWord(j)
                : j.rule == DecisionRule::Simple ? (reading.passed() ? "PASS" : "FAIL")
                                                 : bandWord(j.band);
    r.zReading = reading.verdict.average;
    r.zMin = reading.verdict.minimum;
    r.zMax = reading.verdict.maximum;
    r.lower = reading.settings.lower;
    r.upper = reading.settings.upper;
    r.zSpec = (r.lower + r.upper) / 2.0;
    r.isDiff = reading.settings.differential ? 1 : 0;
    char stamp[32];
    formatLogStamp(reading.time, stamp);
    r.timestamp = stamp;
    return r;
}

// Why a reading that measured no coupon is not logged.
const char* invalidReadingText(Validity v)
{
    return v == Validity::Short ? "SHORT: the probe touches a short, not a coupon. Nothing logged."
                                : "NO CONTACT: the probe does not touch a coupon. Nothing logged.";
}

// What the recording did, in the message log.
void sayAll(Program& p, const Recorded& done)
{
    for (const CapturedMessage& m : done.said) writeMessage(p, m.code, m.text, kMessageLog);
}

}  // namespace

int logData(Program& p)
{
    State& s = p.state;
    // The reading logged is the one on display as last judged: a box still held at an earlier
    // one shows it now.
    releaseVerdict(p);
    const Reading reading = p.displayed.latest();
    // A lifted probe logged as a failed board would be a wrong record of a board never measured.
    if (!reading.valid() && s.prefs.refuseNoContact) {
        s.session.logWait.serial.reset();   // taken: a later LOG takes its own
        writeMessage(p, 2119, invalidReadingText(reading.judgement.validity), kMessageLog);
        return -9;
    }
    // The badge cleared while the LOG waited for its reading.
    if (s.prefs.operatorRequired && s.prefs.operatorBadge.empty()) {
        s.session.logWait.serial.reset();
        return refuseWithoutOperator(p);
    }
    ReportReading r = logged(reading);
    const bool defined = s.session.active == SessionKind::Defined;
    std::string typed;   // the quick session's serial as typed
    int loggedCoupon = -1;

    if (!defined) {
        r.serial = s.session.logWait.serial.value_or(getSerial(p.ui));
        s.session.logWait.serial.reset();   // taken: a later LOG takes its own
        if (const std::optional<SerialRefusal> refusal = serialRefusal(r.serial)) {
            writeMessage(p, 2116, refusal->message, kMessageLog);
            return -6;
        }
        typed = r.serial;
        if (r.serial.empty()) r.serial = kNone;
    }

    // The lockout may have come while the reading was waited for; a reading the supervisor's
    // override allows is counted against it here, and counted back when it is not logged.
    const LogPermit permit = p.trace.status.requestLog();
    if (!permit.allowed) {
        writeMessage(p, kLogLocked, permit.refusal, kMessageLog);
        return -10;
    }

    const std::string base = sessionReadingPath(p, "");
    ReadingRecorder recorder({p.workDir, s.session.logPath, base, defined, s.session.logLines,
                              std::string(p.instrument.cal.model), s.prefs.operatorBadge},
                             p.fileFaults);
    Recorded done;
    if (!recorder.open(&done)) {
        p.trace.status.giveBack(permit);
        sayAll(p, done);
        return done.result;
    }

    if (defined) {
        const int item = getCouponItem(p.ui);
        r.coupon = item >= 0 ? getCouponLabel(p.ui, item) : std::string();
        r.trace = getTrace(p.ui);
        r.space = getSpace(p.ui);
        if (item >= 0 && item < kCouponCount) {
            const int coupon = s.session.couponOfItem[item];
            s.session.couponLogged[coupon] = 1;
            s.session.couponPassed[coupon] = reading.passed();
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
    // The picture shows the coupon marks just made.
    done = recorder.record(reading, r, readingPicture(p), &p.results);
    sayAll(p, done);
    if (done.lineWritten) ++s.session.logLines;
    if (!done.lineWritten) p.trace.status.giveBack(permit);
    else if (permit.overrideId) overrideReadingUsed(p, permit);
    showTraceStatus(p);
    if (done.result != 1) return done.result;
    if (p.results.writer) statisticsChanged(p);
    ++s.session.readingCount;
    s.session.loggedLines[s.session.logLines] = {loggedCoupon, typed, reading.passed()};
    if (!reading.passed()) ++s.session.failedCount;
    if (!defined) {
        s.session.serialsLogged.insert(typed);
        listLoggedSerial(p.ui, s.session, r.serial, r.verdict);
    }
    holdLoggedVerdict(p, defined ? r.coupon : r.serial, reading.judgement);
    if (!reading.passed() && s.prefs.failBeep) p.desktop.beep();
    return 1;
}

}  // namespace kelvaro
