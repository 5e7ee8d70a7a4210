// Readings grouped by coupon class, with each class's figures and chart. A defined session's
// class is its coupon label, nominal impedance and mode (single-ended or differential); a quick
// session's readings have no label and are grouped by the limits in force, with their nominal
// and mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/control_chart.h"
#include "stats/series_stats.h"

namespace kelvaro {

// One judged reading as the statistics take it (a voided reading is left out before).
struct StatSample {
    std::string label;                 // the coupon label; empty in a quick session
    double nominal = 0.0, lower = 0.0, upper = 0.0;   // Ohm
    bool differential = false;
    double value = 0.0;                // the reading's average impedance, Ohm
    bool pass = false;                 // PASS or CONDITIONAL PASS
    bool conditional = false;          // CONDITIONAL PASS or CONDITIONAL FAIL: within U of a limit
    bool valid = true;                 // false: NO CONTACT or SHORT, no coupon measured: left out
};

// The sample's verdict from the words the log and the store keep: the verdict as logged
// ("PASS", "FAIL", "CONDITIONAL PASS", "CONDITIONAL FAIL", or "NO CONTACT" / "SHORT" where a
// log line names them) and the validity when known ("VALID", "NO CONTACT", "SHORT"; empty:
// not known).
void setSampleVerdict(StatSample& s, std::string_view verdict, std::string_view validity = {});

struct CouponClass {
    std::string label;                 // empty: a quick session's limits
    double nominal = 0.0;
    bool differential = false;
    double lower = 0.0, upper = 0.0;   // a quick class's own; a labelled class's latest reading's
};

// "L1 50 Ohm SE", or "Quick 45-55 Ohm DIFF" for a quick session's class; ohm is the unit's text.
std::string className(const CouponClass& c, const std::string& ohm = "Ohm");

struct ClassStats {
    CouponClass coupon;
    SeriesSummary summary;
    int passed = 0;                    // PASS and CONDITIONAL PASS
    // Each band apart, for the decision rule bands: CONDITIONAL PASS (counted in passed too)
    // and CONDITIONAL FAIL; and the readings of the class that measured no coupon (NO CONTACT,
    // SHORT), left out of every figure.
    int conditionalPassed = 0, conditionalFailed = 0, leftOut = 0;
    std::optional<double> percentPass;            // one reading at least
    std::optional<double> cp, cpk;                // against the limits, sigma from the chart
    ImrChart chart;
};

// Capability against lower and upper limits with a mean and sigma: nothing when sigma is 0 or
// the limits are not a span.
std::optional<double> capabilityCp(double lower, double upper, double sigma);
std::optional<double> capabilityCpk(double lower, double upper, double mean, double sigma);

// The figures of one class from its readings' values in time order and how many passed.
ClassStats classStats(const CouponClass& coupon, std::vector<double> values, int passed);

// The classes of the samples (in time order), in the order each first appears; only those with
// the given label when one is given. A sample that measured no coupon is left out of its class's
// figures and counted apart; a class with no other sample is not made.
std::vector<ClassStats> statisticsByClass(const std::vector<StatSample>& samples, const std::string& label = {});

}  // namespace kelvaro
