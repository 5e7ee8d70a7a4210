/*
 * Carries readings and calibrations between a session and the results store. New records wait in
 * the writer's queue, so the functions that read the store back first give the writer up to a
 * second to empty it. The strings and errors that other threads change are copied or moved out
 * under one mutex. With no store open, the store readers answer with nothing instead of failing.
 */
#include "session/results.h"

#include <algorithm>
#include <iterator>

#include "base/time_text.h"
#include "store/log_import.h"
#include "store/record_fields.h"

namespace kelvaro {

void closeResults(Results& results)
{
    // The writer goes first because it still wakes the forwarder while it finishes its queue;
    // resetting the forwarder earlier would leave it a dead one to call.
    results.writer.reset();
    results.forwarder.reset();
    results.store.reset();
}

bool settleStore(Results& results, std::chrono::milliseconds timeout)
{
    return !results.writer || results.writer->settle(timeout);
}

size_t recordsWaiting(const Results& results)
{
    return results.writer ? results.writer->waiting() : 0;
}

CouponLookup storeCoupons(Results& results, const std::string& logPath)
{
    if (!results.store) return {};
    // The outcome is not checked: a record still queued after the wait is found through the writer
    // below.
    settleStore(results, kStoreReadWait);
    ResultsStore& store = *results.store;
    const StoreWriter* writer = results.writer.get();
    // The lookup holds a reference to the store and a bare pointer to the writer, so it must not
    // be used after closeResults. The log path is copied and may go away.
    return [&store, writer, logPath](int logLine) -> std::optional<CouponMarks> {
        // The writer first: a reading leaves its queue only once it is in the store.
        if (writer)
            if (std::optional<CouponMarks> waiting = writer->waitingCoupon(logPath, logLine)) {
                std::string error;
                if (waiting->trace) store.describeTrace(&*waiting->trace, &error);
                return waiting;
            }
        std::string error;
        return store.couponOfLine(logPath, logLine, &error);
    };
}

std::vector<CapturedMessage> takeResultsErrors(Results& results)
{
    const std::lock_guard lock(results.mutex);
    // Moving the texts out leaves hollow entries behind, so the clear must follow under the same
    // lock; a second call then returns only newer failures.
    std::vector<CapturedMessage> taken(std::make_move_iterator(results.errors.begin()),
                                       std::make_move_iterator(results.errors.end()));
    results.errors.clear();
    return taken;
}

std::optional<StoredCalibration> keptExternalCalibration(Results& res, const std::string& model, const std::string& nowIso,
                                                          int64_t maxAgeSeconds)
{
    if (!res.store) return std::nullopt;
    settleStore(res, kStoreReadWait);
    std::string error;
    std::optional<StoredCalibration> kept = res.store->lastCalibration("external", &error);
    if (!kept || kept->model != model || kept->host != res.host) return std::nullopt;
    // All eight values are needed: a record lacking even one is refused as a whole, not used in
    // part.
    if (!kept->extDelayDiff || !kept->extDelaySe || !kept->extOpenDiff || !kept->extOpenSe || !kept->extCoaxDiff ||
        !kept->extTwinaxDiff || !kept->extCoaxSe || !kept->extTwinaxSe)
        return std::nullopt;
    int64_t done = 0, now = 0;
    // The limit itself is too old: with a maximum of 3600 seconds, an age of 3599 is kept and 3600
    // refused. A time that does not parse, or one later than now, is refused too.
    if (!isoToUnix(kept->timeIso, &done) || !isoToUnix(nowIso, &now) || done > now || now - done >= maxAgeSeconds)
        return std::nullopt;
    return kept;
}

void copyLastCalibration(Results& results, std::span<char> out)
{
    const std::lock_guard lock(results.mutex);
    const std::string& iso = results.lastCalIso;
    // One byte is kept for the terminator, so out must hold at least one: an empty span would wrap
    // the subtraction. A 25-character time in a 20-byte buffer is cut to 19.
    const size_t n = std::min(iso.size(), out.size() - 1);
    iso.copy(out.data(), n);
    out[n] = '\0';
}

void copyRecordsInForce(Results& results, bool external, bool differential, std::span<char> calibration,
                        std::span<char> verification)
{
    const auto copy = [](const std::string& id, std::span<char> out) {
        const size_t n = std::min(id.size(), out.size() - 1);
        id.copy(out.data(), n);
        out[n] = '\0';
    };
    // One lock spans both copies, so the two ids belong to the same moment.
    const std::lock_guard lock(results.mutex);
    copy(external ? results.externalCalibrationId : results.internalCalibrationId, calibration);
    copy(differential ? results.verificationIdDiff : results.verificationIdSe, verification);
}

std::string storedChannelName(int channel)
{
    switch (channel) {
    case kChanDiff: return "DIFF";
    case kChanCh1: return "CH1";
    case kChanCh2: return "CH2";
    default: return {};
    }
}

StoredReading storedReading(const Reading& reading, const ReportReading& line)
{
    const ReadingSettings& set = reading.settings;
    // The log line fills the record first, and the reading's own settings then overwrite or add to
    // it. The recorder adds the session's fields afterwards.
    StoredReading rec = storedFromLog(line);
    const LocalDateTime& t = reading.time;
    rec.timeIso = isoTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.utcOffsetMinutes);
    rec.channel = storedChannelName(set.channel);
    rec.averaging = set.averaging;
    rec.filterOn = set.filterOn;
    rec.filterWidthPs = set.filterWidthPs;
    rec.dielectric = set.dielectric;
    rec.windowStart = set.windowStart;
    rec.windowEnd = set.windowEnd;
    rec.couponStart = set.couponStart;
    rec.couponEnd = set.couponEnd;
    rec.zero = set.zero;
    rec.calMode = set.calKind == CalKind::External ? "external" : "internal";
    rec.lastCalIso = set.calIso;
    // An empty id is not copied, so the field stays as the log line left it.
    if (set.calibrationId[0] != '\0') rec.calibrationId = set.calibrationId;
    if (set.verificationId[0] != '\0') rec.verificationId = set.verificationId;
    // What the judgement found: the line holds its verdict only.
    const Judgement& j = reading.judgement;
    rec.validity = validityWord(j.validity);
    char reason[kVerdictReasonSize];
    rec.reason = verdictReason(j, reason, sizeof reason);
    // The worst point is filled in only for a valid judgement that found one; otherwise its four
    // fields are not touched here.
    if (j.validity == Validity::Valid && j.worst.found) {
        rec.worstIn = j.worst.x;
        rec.worstPercent = j.worst.percentOfCoupon;
        rec.worstValue = j.worst.value;
        rec.margin = j.worst.margin;
    }
    rec.samplesOutside = j.samplesOutside;
    rec.decisionRule = ruleWord(j.rule);
    rec.uncertainty = j.uncertaintyOhm;
    return rec;
}

}  // namespace kelvaro
