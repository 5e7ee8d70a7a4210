/*
 * Leads the operator through measuring the differential and the single-ended reference load,
 * judges each with gaugeStudy and builds one record per load. For each load it asks for the
 * connection, switches the channel, calibrates and then acquires the set number of readings. Ids,
 * store and due date are updated only after both loads are done, so a cancel at any step leaves
 * the verification in force untouched. The operator's channel is put back in either case.
 */
#include "program/verification.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "base/time_text.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/calibrate.h"
#include "program/display.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/timer_protocol.h"
#include "program/traceability.h"
#include "stats/gauge_study.h"

namespace kelvaro {

namespace {

// One reference load: the preference that names it, the channel and probe that measure it.
struct Standard {
    // A reference into the program's preferences; the array of standards lives only as long as
    // verifyOnStandard runs.
    const StandardPreference& pref;
    int channel;
    const char* probe;
};

std::string ohm(double v, int decimals = 3)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f Ohm", decimals, v);
    return buf;
}

std::string figure(double v, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Gives for example "the 100 Ohm differential load, 100.000 Ohm +/- 0.500 Ohm"; a certificate
// number, when there is one, follows the name in brackets.
std::string described(const StandardPreference& s)
{
    std::string text = "the " + s.name;
    if (!s.certificate.empty()) text += " (certificate " + s.certificate + ")";
    return text + ", " + ohm(s.nominal) + " +/- " + ohm(s.tolerance);
}

constexpr const char* kCancelChoice = "\n\nYes measures. No cancels the verification; the verification in force stays.";

}  // namespace

// A negative deviation brings its own sign and only the plus is added by hand: "+0.120 Ohm". SD,
// Cg and Cgk appear only when the study gave them, the last two only together.
std::string verificationSummary(const StoredVerification& v)
{
    std::string text = v.standardName + ": " + v.outcome + ", mean " + ohm(v.mean) + ", deviation " +
                       (v.deviation >= 0 ? "+" : "") + ohm(v.deviation) + " (tolerance " + ohm(v.tolerance) + ")";
    if (v.sd) text += ", SD " + ohm(*v.sd);
    text += ", " + std::to_string(v.repeats) + (v.repeats == 1 ? " repeat" : " repeats");
    if (v.cg && v.cgk) text += ", Cg " + figure(*v.cg, 2) + ", Cgk " + figure(*v.cgk, 2);
    return text;
}

VerificationDone verifyOnStandard(Program& p)
{
    VerificationDone out;
    const TracePreferences& prefs = p.state.prefs.trace;
    const Standard standards[] = {{prefs.differential, kChanDiff, "differential probe"},
                                  {prefs.singleEnded, kChanCh1, "single-ended probe"}};
    const int repeats = prefs.repeats;
    const std::string times = std::to_string(repeats) + (repeats == 1 ? " time" : " times");
    // Any answer but 1 cancels. No channel has been switched yet, so there is nothing to put back.
    if (p.desktop.confirmPopup("Verify on Standard",
                               "The bench is verified on its reference loads, each measured " + times + ":\n\n1. " +
                                   described(prefs.differential) + "\n2. " + described(prefs.singleEnded) +
                                   "\n\nYes begins. No cancels the verification; the verification in force stays.") != 1) {
        out.cancelled = true;
        appendToMessageLog(p.ui, "> Verification cancelled. The verification in force stays.\n");
        return out;
    }

    // The channel and the width of its limits are read before the loop, because switching to a
    // standard's channel changes both.
    const int channelInUse = checkedChannel(p.ui);
    // T: the preference, else the width of the limits in force (of a single-ended channel for
    // the single-ended standard, of the differential one for the differential standard).
    const double limitsWidth = getLimitMax(p.ui) - getLimitMin(p.ui);
    const bool diffInUse = channelInUse == kChanDiff;

    std::string reasons;   // why a standard failed beyond its figures
    // The lambda fills out and reasons by reference, and both are read after it. A No leaves just
    // the loop, so the channel is put back after a cancel too.
    apartFromTick(p, [&] {
        for (size_t n = 0; n < std::size(standards); ++n) {
            const Standard& s = standards[n];
            const std::string title = "Step " + std::to_string(n + 1) + " of 2: Connect the " + s.probe + " to the " +
                                      s.pref.name;
            if (p.desktop.confirmPopup(title, "Connect the " + std::string(s.probe) + " to " + described(s.pref) + "." +
                                                  kCancelChoice,
                                       false) != 1) {
                out.cancelled = true;
                break;
            }
            showBusy(p.ui, true);
            // The channel is switched before calibrating, so that the calibration is made on the
            // channel that measures this standard.
            setChan(p, s.channel);
            calibrate(p, 0);
            std::vector<double> values;
            std::optional<Validity> invalid;
            for (int i = 0; i < repeats && !p.ending.isEnding(); ++i) {
                acquire(p, 1);
                const Reading r = p.displayed.latest();
                // The first cause is kept for the message. Measuring goes on and the value still
                // enters the study; the outcome is forced to FAIL further down.
                if (!r.valid() && !invalid) invalid = r.judgement.validity;
                values.push_back(r.verdict.average);
            }
            showBusy(p.ui, false);

            // Differential limits are twice the single-ended ones (as a channel change makes them).
            double t = prefs.couponTolerance;
            // Limits of 95 to 105 on the differential channel are 10 wide: T is 10 for the
            // differential standard and 10 * 1 / 2 = 5 for the single-ended one. Starting from a
            // single-ended channel with a width of 5, the differential standard gets 5 * 2 / 1 =
            // 10.
            if (t <= 0) t = limitsWidth * (s.channel == kChanDiff ? 2.0 : 1.0) / (diffInUse ? 2.0 : 1.0);
            const GaugeStudy g = gaugeStudy(values, s.pref.nominal, s.pref.tolerance, t);
            StoredVerification v;
            v.uuid = newUuid();
            v.timeIso = isoTime(p.clock.localDateTime());
            v.operatorBadge = p.state.prefs.operatorBadge;
            v.channel = storedChannelName(s.channel);
            v.standardName = s.pref.name;
            v.certificate = s.pref.certificate;
            v.nominal = s.pref.nominal;
            v.tolerance = s.pref.tolerance;
            // The readings actually taken, which can be fewer than the preference when the program
            // is ending.
            v.repeats = static_cast<int>(values.size());
            // A study with no finite mean (nothing measured, or an open probe read as infinite)
            // keeps 0 and its deviation: the record holds numbers, its outcome says FAIL.
            v.mean = g.mean && std::isfinite(*g.mean) ? *g.mean : 0.0;
            // Follows from the stored mean, so a study without a finite mean on a 100 Ohm standard
            // records -100.
            v.deviation = v.mean - v.nominal;
            v.sd = g.sd;
            // Figures within tolerance are not enough: a single invalid reading fails the
            // standard, since a mean can look right by chance.
            v.outcome = g.pass && !invalid ? "PASS" : "FAIL";
            v.couponTolerance = t;
            v.cg = g.cg;
            v.cgk = g.cgk;
            v.model = p.instrument.cal.model;
            v.link = p.results.link;
            v.host = p.results.host;
            appendToMessageLog(p.ui, "> Verification: " + verificationSummary(v) + ".\n");
            if (invalid) {
                const std::string why = "The " + std::string(s.probe) + " measured no standard (" +
                                        validityWord(*invalid) + "): it was not on " + described(s.pref) + ".";
                appendToMessageLog(p.ui, "> " + why + "\n");
                reasons += why + "\n";
            }
            // The record is moved away, so everything that reads v has to come before this.
            out.records.push_back(std::move(v));
        }
        // The channel in use again, calibrated before the next acquisition.
        setChan(p, channelInUse);
    });
    channelRequest(p.state.timer);

    // A No at the second step leaves the first standard's record in out.records, but nothing below
    // runs: no id changes, nothing is stored, and the due date stays.
    if (out.cancelled) {
        appendToMessageLog(p.ui, "> Verification cancelled. The verification in force stays.\n");
        return out;
    }
    // Starts as true and is lowered by any record that is not PASS, so one failed standard fails
    // the whole bench.
    out.passed = true;
    std::string text;
    for (const StoredVerification& v : out.records) {
        out.passed = out.passed && v.outcome == "PASS";
        text += verificationSummary(v) + ".\n";
    }
    // Recorded: the readings from now on name these, and the status line says when the next is due.
    const int64_t at = p.trace.status.now();
    {
        // Both ids change under one lock, so a reader holding it never finds one new and one old.
        const std::lock_guard lock(p.results.mutex);
        for (const StoredVerification& v : out.records)
            (v.channel == "DIFF" ? p.results.verificationIdDiff : p.results.verificationIdSe) = v.uuid;
    }
    // Without a writer the verification still counts for the running program, but no record of it
    // is stored.
    for (const StoredVerification& v : out.records)
        if (p.results.writer) p.results.writer->add(v);
    // One call covers both standards. A pass here also ends a supervisor's override, so the status
    // line is shown only afterwards.
    p.trace.status.verified(at, out.passed);
    showTraceStatus(p);
    if (out.passed) {
        p.desktop.messagePopup("Verification passed", "The bench measured its standards within their tolerance.\n\n" + text);
    } else {
        p.desktop.messagePopup("Verification FAILED",
                               "The bench did not measure its standards within their tolerance.\n\n" + text +
                                   (reasons.empty() ? "" : "\n" + reasons) +
                                   "\nCheck that each probe is on its standard, then verify again.");
    }
    return out;
}

}  // namespace kelvaro
