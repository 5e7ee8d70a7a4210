#include "program/results.h"

#include <algorithm>
#include <cstdio>

#include "base/time_text.h"
#include "base/version.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "program/accessors.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/statistics.h"
#include "program/timer_protocol.h"
#include "store/log_import.h"
#include "store/record_fields.h"
#include "store/record_ids.h"

namespace kelvaro {

namespace {

constexpr int kStoreRefused = 2300;
constexpr int kStoreFault = 2301;
constexpr size_t kMaxErrorsKept = 16;   // as the control socket's error queue

// The writer: a try waits 0.1 s for a busy store (so a reader that settles the writer waits no
// longer), a wait of a second is said, and at the end a busy store is waited for 2 s.
constexpr StoreWriter::Timing kWriterTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(1000),
                                            std::chrono::milliseconds(2000)};

// Said in the message log and kept for the control socket's error queue. Never a command's
// answer: the command did what it was asked (a session started, a reading was logged) and the
// store is beside it. Any thread.
void say(Program& p, int code, const std::string& text)
{
    char buf[kMessageBuffer];
    appendToMessageLog(p.ui, formatMessage(buf, code, text));
    if (code == 0) return;
    // The window is closing: its message log is seen no more.
    if (p.ending.isEnding()) std::fprintf(stderr, "kelvaro: %s\n", text.c_str());
    Results& r = p.results;
    const std::lock_guard lock(r.mutex);
    if (r.errors.size() < kMaxErrorsKept) r.errors.push_back({code, text});
    else r.errors.back() = {-350, "Queue overflow"};
}

void keep(Program& p, StoreRecord record)
{
    if (p.results.writer) p.results.writer->add(std::move(record));
}

// What is wrong with the store the program has open, as a session starts: its files
// (deleted, replaced, damaged) or what its writer found.
std::string storeFault(Program& p)
{
    Results& r = p.results;
    if (!r.store) return {};
    std::string fault = r.store->checkFile();
    if (fault.empty() && r.writer) fault = r.writer->fault();
    return fault;
}

// The program's clock now, as ISO 8601 with its UTC offset.
std::string isoNow(Program& p)
{
    const LocalDateTime t = p.clock.localDateTime();
    return isoTime(t);
}

}  // namespace

void openResults(Program& p)
{
    Results& r = p.results;
    if (r.store) return;
    if (r.serverUrl.empty()) r.serverUrl = p.state.prefs.resultsUrl;
    r.host = benchHostName();
    std::string error;
    // Two connections: the program's reads, and the writer's own, whose waits for a busy
    // store hold up no reader.
    std::unique_ptr<ResultsStore> reads = ResultsStore::open(p.workDir / kResultsFile, &error);
    std::unique_ptr<ResultsStore> writes = reads ? ResultsStore::open(p.workDir / kResultsFile, &error) : nullptr;
    if (!writes) {
        say(p, kStoreRefused,
            error + ". Readings are not going to the results store (nor to a results server); the session logs "
                    "keep them.");
        return;
    }
    r.store = std::move(reads);
    if (!r.serverUrl.empty())
        r.forwarder = std::make_unique<Forwarder>(r.store->path(), r.serverUrl,
                                                  [&p](int code, const std::string& text) { say(p, code, text); });
    r.writer = std::make_unique<StoreWriter>(
        std::move(writes), [&p](int code, const std::string& text) { say(p, code, text); },
        [&p](bool waited) {
            if (p.results.forwarder) p.results.forwarder->wake();
            if (waited) p.results.storedAfterWait.store(true);
        },
        kWriterTiming);
}

void storeSession(Program& p)
{
    Results& res = p.results;
    res.sessionUuid.clear();
    res.sessionLot.clear();
    if (const std::string fault = storeFault(p); !fault.empty()) {
        say(p, kStoreFault,
            "Results store: " + fault + ": it is opened again. Readings logged meanwhile are not in it: "
                                        "kelvaro-results import takes them in from the session logs.");
        apartFromTick(p, [&p] { closeResults(p.results); });
    }
    // A store refused before (or just closed) is tried again.
    if (!res.store) apartFromTick(p, [&p] { openResults(p); });
    if (!res.writer) return;
    const SessionState& s = p.state.session;
    StoredSession rec;
    rec.kind = s.active == SessionKind::Defined ? "defined" : "quick";
    if (s.active == SessionKind::Defined) {
        const SessionDefinition& d = s.definition;
        rec.sessionId = d.sessionId;
        rec.boardId = d.boardId;
        rec.customer = d.customer;
        rec.part = d.part;
        rec.revision = d.revision;
    } else {
        rec.sessionId = getSessionId(p.ui);
    }
    rec.startedIso = isoNow(p);
    rec.logPath = s.logPath;
    rec.host = res.host;
    rec.programVersion = KELVARO_VERSION;
    rec.model = p.instrument.cal.model;
    rec.link = res.link;
    // Made from the log, not by the store: the same id the import gives it, known to its
    // readings while its record waits for the writer.
    rec.uuid = sessionUuid(rec);
    res.sessionUuid = rec.uuid;
    if (rec.kind == "defined") res.sessionLot = rec.sessionId;
    keep(p, std::move(rec));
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
    // Made here, so a reading acquired before the writer stores the record can name it.
    StoredCalibration rec;
    rec.uuid = newUuid();
    if (done) {
        if (res.writer) {
            const std::lock_guard lock(res.mutex);
            (external ? res.externalCalibrationId : res.internalCalibrationId) = rec.uuid;
        }
        p.trace.status.calibrated(external, p.trace.status.now());
        showTraceStatus(p);
    }
    if (!res.writer) return;
    const CalState& c = p.instrument.cal;
    rec.timeIso = now;
    rec.kind = external ? "external" : "internal";
    rec.channel = storedChannelName(channel);
    const bool diff = channel == kChanDiff;
    if (external) {
        rec.amplitudeCoax = diff ? c.extVamplCoaxDiff : c.extVamplCoaxSE;
        rec.amplitudeTwinax = diff ? c.extVamplTwinaxDiff : c.extVamplTwinaxSE;
        rec.delay = diff ? c.extCalDelayDiff : c.extCalDelaySE;
        // Everything it measured, kept with its record so a later start can use it again.
        if (done) {
            rec.extDelayDiff = c.extCalDelayDiff;
            rec.extDelaySe = c.extCalDelaySE;
            rec.extOpenDiff = c.extOpenIdxDiff;
            rec.extOpenSe = c.extOpenIdxSE;
            rec.extCoaxDiff = c.extVamplCoaxDiff;
            rec.extTwinaxDiff = c.extVamplTwinaxDiff;
            rec.extCoaxSe = c.extVamplCoaxSE;
            rec.extTwinaxSe = c.extVamplTwinaxSE;
        }
    } else {
        rec.amplitudeCoax = c.vamplCoax;
        rec.amplitudeTwinax = c.vamplTwinax;
        rec.delay = c.calDelay;
    }
    rec.outcome = done ? "DONE" : "FAILED";
    rec.model = c.model;
    rec.link = res.link;
    rec.host = res.host;
    keep(p, std::move(rec));
}

void storeVoid(Program& p, const VoidEntry& v)
{
    Results& res = p.results;
    if (!res.writer) return;
    StoredVoid rec;
    rec.logPath = p.state.session.logPath;
    rec.logLine = v.line;
    rec.timeIso = isoNow(p);
    rec.reason = v.reason;
    // The reading as its log line names it; the store takes the one it holds for the line.
    rec.host = res.host;
    rec.readingTimestamp = v.readingTimestamp;
    rec.readingUuid = readingUuid(res.host, rec.logPath, v.line, v.readingTimestamp);
    keep(p, std::move(rec));
    statisticsChanged(p);
}

void storeAudit(Program& p, const std::string& what, const std::string& oldValue, const std::string& newValue)
{
    Results& res = p.results;
    if (!res.writer) return;
    StoredAudit rec;
    rec.timeIso = isoNow(p);
    rec.operatorBadge = p.state.prefs.operatorBadge;
    rec.what = what;
    rec.oldValue = oldValue;
    rec.newValue = newValue;
    rec.sessionUuid = res.sessionUuid;
    rec.host = res.host;
    keep(p, std::move(rec));
}

void noticeRecordsStored(Program& p)
{
    if (p.results.storedAfterWait.exchange(false)) statisticsChanged(p);
}

}  // namespace kelvaro
