// Calibration > Verify on Standard: the bench measures its reference loads (the differential
// probe on the 100 Ohm differential standard, the single-ended probe on the 50 Ohm single-ended
// standard, as the preferences name them), each the chosen number of times, and records for
// each a type-1 gauge study: the mean, its deviation from the certified value, the
// repeatability (SD), PASS or FAIL against the standard's tolerance, and with 25 repeats or more
// Cg and Cgk against the coupons' tolerance. A repeat that measured no standard (the probe in
// open air, on a short: the validity check sees it) fails the verification, saying so.
// Cancel at any step records nothing: the verification in force stays.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"

namespace kelvaro {

struct Program;

// What one verification did.
struct VerificationDone {
    bool cancelled = false;
    bool passed = false;
    std::vector<StoredVerification> records;   // one per standard measured, in order
};

// GUI thread: the dialogue and the measurements, with the tick kept apart; the channel in use is
// selected again after (and calibrated before the next acquisition).
VerificationDone verifyOnStandard(Program& p);

// A standard's figures as the popup and the message log say them.
std::string verificationSummary(const StoredVerification& v);

}  // namespace kelvaro
