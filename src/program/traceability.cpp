/*
 * Ties the due dates to the running program: the store's last verifications feed TraceStatus at
 * start, its state is painted on the panel and given out as JSON, and a pressed LOG is checked
 * against it. Painting compares a cheap key first and builds the text only when that differs. The
 * record ids are read and written under results.mutex, the key last shown under lineMutex.
 */
#include "program/traceability.h"

#include <algorithm>

#include "base/quoted_text.h"
#include "program/accessors.h"
#include "program/messages.h"
#include "program/override_dialog.h"
#include "program/program.h"
#include "store/record_fields.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr Rgb kAmber = makeColor(255, 191, 0);
constexpr Rgb kRed = makeColor(200, 30, 30);

const char* colourWord(DueColour c)
{
    switch (c) {
    case DueColour::Plain: return "plain";
    case DueColour::Amber: return "amber";
    case DueColour::Red: return "red";
    }
    return "plain";
}

}  // namespace

void traceAtStart(Program& p)
{
    if (p.results.store) {
        // The last verification of each standard: the bench is verified since the earlier of
        // the two, and passed when both passed.
        std::string error;
        std::optional<int64_t> since;
        bool passed = true;
        for (const char* channel : {"DIFF", "CH1"}) {
            const std::optional<StoredVerification> v = p.results.store->lastVerificationOn(channel, &error);
            int64_t at = 0;
            if (!v || !isoToUnix(v->timeIso, &at)) continue;
            // The older of the two times counts, so the interval runs out with the standard
            // measured first: DIFF at 1000 and CH1 at 1060 give 1000.
            since = since ? std::min(*since, at) : at;
            passed = passed && v->outcome == "PASS";
            const std::lock_guard lock(p.results.mutex);
            (v->channel == "DIFF" ? p.results.verificationIdDiff : p.results.verificationIdSe) = v->uuid;
        }
        // With no record whose time can be read, the status stays at never verified, which is red.
        if (since) p.trace.status.verified(*since, passed);
    }
    showTraceStatus(p, true);
}

void showTraceStatus(Program& p, bool force)
{
    // The key is taken before the text. A change between the two leaves newer text under an older
    // key, and the next call paints again; the other way round, old text could stay on the panel
    // as if current.
    const DueKey key = p.trace.status.key();
    {
        const std::lock_guard lock(p.trace.lineMutex);
        if (!force && p.trace.shown == key) return;
        p.trace.shown = key;
    }
    const DueStatus s = p.trace.status.status();
    p.ui.setText(PANEL, PANEL_TRACESTATUS, s.text);
    p.ui.setTextBackground(PANEL, PANEL_TRACESTATUS,
                           s.colour == DueColour::Red ? kRed : s.colour == DueColour::Amber ? kAmber : kWhite);
    p.ui.setTextColour(PANEL, PANEL_TRACESTATUS, s.colour == DueColour::Red ? kWhite : kBlack);
}

// The verification id follows the channel in use: the differential one for DIFF, the single-ended
// one for any other channel. The calibration id follows the external calibration setting. An empty
// id is written as null.
std::string traceStatusJson(Program& p)
{
    const DueStatus s = p.trace.status.status();
    std::string verificationId, calibrationId;
    {
        const std::lock_guard lock(p.results.mutex);
        verificationId = checkedChannel(p.ui) == kChanDiff ? p.results.verificationIdDiff : p.results.verificationIdSe;
        calibrationId = getExtCal(p.ui) == 1 ? p.results.externalCalibrationId : p.results.internalCalibrationId;
    }
    const auto idOrNull = [](const std::string& id) { return id.empty() ? std::string("null") : jsonQuoted(id); };
    return "{\"text\":" + jsonQuoted(s.text) + ",\"colour\":\"" + colourWord(s.colour) + "\",\"verification\":\"" +
           colourWord(s.verification) + "\",\"calibration\":\"" + colourWord(s.calibration) +
           "\",\"lockout\":" + (p.trace.status.preferences().lockout ? "true" : "false") +
           ",\"locked\":" + (s.locked ? "true" : "false") + ",\"override_left\":" + std::to_string(s.overrideLeft) +
           ",\"verification_id\":" + idOrNull(verificationId) + ",\"calibration_id\":" + idOrNull(calibrationId) + "}";
}

bool logLockedOut(Program& p, bool offerOverride)
{
    // Asks without counting, so pressing LOG costs none of the override's readings here.
    LogPermit permit = p.trace.status.checkLog();
    if (permit.allowed) return false;
    if (offerOverride && !p.desktop.standingIn() && offerSupervisorOverride(p, permit.refusal)) return false;
    writeMessage(p, kLogLocked, permit.refusal, kMessageLog);
    p.desktop.beep();
    return true;
}

// A permit without an override id, or one of another override, changes nothing.
void overrideReadingUsed(Program& p, const LogPermit& permit)
{
    std::optional<StoredOverride>& o = p.trace.override;
    if (!o || !permit.overrideId || o->uuid != *permit.overrideId) return;
    // The count comes from the permit and is not raised here, so the third reading writes 3
    // however often it is reported.
    o->readingsUsed = permit.overrideUsed;
    if (p.results.writer) p.results.writer->add(*o);
}

void probeOrCableChanged(Program& p)
{
    // Uses the clock verifyOnStandard also takes its time from, as the status compares the two
    // moments to see which came last.
    p.trace.status.probeChanged(p.trace.status.now());
    appendToMessageLog(p.ui, "> Probe or cable changed: the bench is to be verified on its standard again.\n");
    showTraceStatus(p);
}

}  // namespace kelvaro
