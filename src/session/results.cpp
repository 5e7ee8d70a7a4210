#include "session/results.h"

#include <algorithm>

#include "base/time_text.h"
#include "store/log_import.h"

namespace kelvaro {

void copyLastCalibration(Results& results, std::span<char> out)
{
    const std::lock_guard lock(results.mutex);
    const std::string& iso = results.lastCalIso;
    const size_t n = std::min(iso.size(), out.size() - 1);
    iso.copy(out.data(), n);
    out[n] = '\0';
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
    // What the judgement found: the line holds its verdict only.
    const Judgement& j = reading.judgement;
    rec.validity = validityWord(j.validity);
    char reason[kVerdictReasonSize];
    rec.reason = verdictReason(j, reason, sizeof reason);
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
