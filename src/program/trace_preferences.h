// The preferences of the bench's traceability: when external calibration and verification on a
// standard fall due, whether an overdue or failed verification locks LOG, and the standards a
// verification measures. Keys of "kelvaro.ini" (see preferences.h):
//
//   calibration_interval = 365       days an external calibration stays in force (1..3650)
//   verification_interval = 24       hours a verification on a standard stays in force (above 0, at
//                                    most 8760)
//   verification_lockout = off       on: an overdue or failed verification refuses LOG until a
//                                    verification passes or a supervisor allows a number of readings
//   standard_diff_name = ...         the differential standard: its name, certificate number,
//   standard_diff_certificate = ...  certified value (Ohm, default 100) and the deviation allowed
//   standard_diff_value = 100        from it (Ohm, default 0.5)
//   standard_diff_tolerance = 0.5
//   standard_se_name = ...           the same for the single-ended standard (default 50 Ohm)
//   standard_se_certificate = ...
//   standard_se_value = 50
//   standard_se_tolerance = 0.5
//   verification_repeats = 10        measurements of each standard (1..100); with 25 or more the
//                                    verification also gives Cg and Cgk
//   coupon_tolerance = limits        T, the coupons' tolerance width Cg and Cgk are judged against:
//                                    a number of Ohm, or limits (the width of the limits in force)
#pragma once

#include <cstdint>
#include <string>

#include "program/trace_status.h"
#include "stats/gauge_study.h"

namespace kelvaro {

// A reference load the verification measures.
struct StandardPreference {
    std::string name;
    std::string certificate;          // empty: none named
    double nominal = 0.0;             // the certified value, Ohm
    double tolerance = kDefaultStandardTolerance;   // the deviation allowed, Ohm
};

struct TracePreferences {
    int calibrationDays = 365;
    double verificationHours = 24.0;
    bool lockout = false;
    StandardPreference differential{"100 Ohm differential load", "", 100.0, kDefaultStandardTolerance};
    StandardPreference singleEnded{"50 Ohm single-ended load", "", 50.0, kDefaultStandardTolerance};
    int repeats = 10;
    double couponTolerance = 0.0;     // Ohm; 0: the width of the limits in force

    DuePreferences due() const;
};

// Whether `key` is one of these preferences: false when it is not (prefs untouched); true when
// it is, with its value taken into prefs, or *refusal saying what the value must be.
bool tracePreference(const std::string& key, const std::string& value, TracePreferences& prefs,
                     std::string* refusal);

}  // namespace kelvaro
