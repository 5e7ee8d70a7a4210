#include "program/results.h"

#include "base/version.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "program/accessors.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/statistics.h"
#include "store/log_import.h"
#include "store/record_ids.h"

namespace kelvaro {

namespace {

constexpr int kStoreRefused = 2300;
constexpr int kStoreWriteFailed = 2301;

std::string channelName(int chan)
{
    switch (chan) {
    case kChanDiff: return "DIFF";
    case kChanCh1: return "CH1";
    case kChanCh2: return "CH2";
    default: return {};
    }
}

std::string lastCalibration(Program& p)
{
    const std::lock_guard lock(p.results.mutex);
    return p.results.lastCalIso;
}

// A failed write is said in the message log; the log line it follows is already written.
void stored(Program& p, bool ok, const std::string& what, const std::string& error)
{
    if (!ok)
        writeMessage(p, kStoreWriteFailed,
                     "Results store: " + what + " not stored: " + error + ". The session log keeps it.", kMessageLog);
    else if (p.results.forwarder)
        p.results.forwarder->wake();
}

}  // namespace

std::string isoNow(Program& p)
{
    const LocalDateTime t = p.clock.localDateTime();
    return isoTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.utcOffsetMinutes);
}

void openResults(Program& p)
{
    Results& r = p.results;
    if (r.store) return;
    if (r.serverUrl.empty()) r.serverUrl = p.state.prefs.resultsUrl;
    r.host = benchHostName();
    std::string error;
    r.store = ResultsStore::open(p.workDir / kResultsFile, &error);
    if (!r.store) {
        writeMessage(p, kStoreRefused,
                     error + ". Readings are not going to the results store (nor to a results server); "
                             "the session logs keep them.",
                     kMessageLog);
        return;
    }
    if (!r.serverUrl.empty())
        r.forwarder = std::make_unique<Forwarder>(r.store->path(), r.serverUrl,
                                                  [&p](int code, const std::string& text) {
                                                      writeMessage(p, code, text, kMessageLog);
                                                  });
}

namespace {

// The running session's record, when it could not be stored as it started: stored before the
// next record, so a reading never waits in the store for its session. Said once, when it failed.
void storeUnstoredSession(Program& p)
{
    Results& res = p.results;
    if (!res.unstoredSession || !res.store) return;
    std::string error;
    if (res.store->addSession(*res.unstoredSession, &error)) res.unstoredSession.reset();
}

}  // namespace

void storeSession(Program& p)
{
    Results& res = p.results;
    res.unstoredSession.reset();
    const SessionState& s = p.state.session;
    StoredSession rec;
    rec.kind = s.isActiveFile == 2 ? "defined" : "quick";
    if (s.isActiveFile == 2) {
        const SessionDefinition& d = s.definition;
        rec.sessionId = d.sessionId;
        rec.boardId = d.boardId;
        rec.customer = d.customer;
        rec.part = d.part;
        rec.revision = d.revision;
    } else {
        rec.sessionId = p.ui.getText(PANEL, PANEL_SESSION);
    }
    rec.startedIso = isoNow(p);
    rec.logPath = s.logPath;
    rec.host = res.host;
    rec.programVersion = KELVARO_VERSION;
    rec.model = p.instrument.cal.model;
    rec.link = res.link;
    // Made from the log, not by the store: known even when the store cannot take the session now.
    rec.uuid = sessionUuid(rec);
    res.sessionUuid = rec.uuid;
    if (!res.store) return;
    std::string error;
    if (!res.store->addSession(rec, &error)) {
        res.unstoredSession = rec;
        writeMessage(p, kStoreWriteFailed,
                     "Results store: the session not stored yet: " + error + ". It is stored with its next reading.",
                     kMessageLog);
    } else if (res.forwarder) {
        res.forwarder->wake();
    }
    statisticsChanged(p);
}

void storeReading(Program& p, const ReportReading& r, const std::string& csvPath)
{
    Results& res = p.results;
    if (!res.store) return;
    storeUnstoredSession(p);
    const SessionState& s = p.state.session;
    const SettingsState& set = p.state.settings;
    StoredReading rec = storedFromLog(r);
    rec.sessionUuid = res.sessionUuid;
    rec.logPath = s.logPath;
    rec.logLine = s.logLines;
    rec.timeIso = isoNow(p);
    rec.channel = channelName(getChan(p));
    rec.averaging = getAcqNum(p);
    rec.filterOn = getFilter(p) == 1;
    rec.filterWidthPs = getFilterWidth(p);
    rec.dielectric = set.dielK;
    rec.windowStart = getXStart(p);
    rec.windowEnd = getXEnd(p);
    rec.couponStart = getCouponStart(p);
    rec.couponEnd = getCouponEnd(p);
    rec.zero = set.xZero;
    rec.calMode = getExtCal(p) == 1 ? "external" : "internal";
    rec.lastCalIso = lastCalibration(p);
    rec.model = std::string(p.instrument.cal.model);
    rec.link = res.link;
    rec.programVersion = KELVARO_VERSION;
    rec.host = res.host;
    rec.csvPath = csvPath;
    std::string error;
    stored(p, res.store->addReading(rec, &error), "the reading", error);
    statisticsChanged(p);
}

void storeCalibration(Program& p, bool external, int channel, bool done)
{
    Results& res = p.results;
    const std::string now = isoNow(p);
    if (done) {
        const std::lock_guard lock(res.mutex);
        res.lastCalIso = now;
    }
    if (!res.store) return;
    const CalState& c = p.instrument.cal;
    StoredCalibration rec;
    rec.timeIso = now;
    rec.kind = external ? "external" : "internal";
    rec.channel = channelName(channel);
    const bool diff = channel == kChanDiff;
    if (external) {
        rec.amplitudeCoax = diff ? c.extVamplCoaxDiff : c.extVamplCoaxSE;
        rec.amplitudeTwinax = diff ? c.extVamplTwinaxDiff : c.extVamplTwinaxSE;
        rec.delay = diff ? c.extCalDelayDiff : c.extCalDelaySE;
    } else {
        rec.amplitudeCoax = c.vamplCoax;
        rec.amplitudeTwinax = c.vamplTwinax;
        rec.delay = c.calDelay;
    }
    rec.outcome = done ? "DONE" : "FAILED";
    rec.model = c.model;
    rec.link = res.link;
    rec.host = res.host;
    std::string error;
    stored(p, res.store->addCalibration(rec, &error), "the calibration", error);
}

void storeVoid(Program& p, const VoidEntry& v)
{
    Results& res = p.results;
    if (!res.store) return;
    storeUnstoredSession(p);
    StoredVoid rec;
    rec.logPath = p.state.session.logPath;
    rec.logLine = v.line;
    rec.timeIso = isoNow(p);
    rec.reason = v.reason;
    // The reading as its log line names it; the store takes the one it holds for the line.
    rec.host = res.host;
    rec.readingTimestamp = v.readingTimestamp;
    rec.readingUuid = readingUuid(res.host, rec.logPath, v.line, v.readingTimestamp);
    std::string error;
    stored(p, res.store->addVoid(rec, &error), "the void", error);
    statisticsChanged(p);
}

}  // namespace kelvaro
