/*
 * Sorts judged readings into coupon classes and works out the figures of each class.
 * setSampleVerdict first turns logged words into flags; statisticsByClass then gathers the valid
 * samples by class and hands each class's values to classStats, which combines the summary, the
 * I-MR chart and the capability figures. The samples must be in time order, since the moving
 * ranges and a labelled class's limits depend on it.
 */
#include "stats/class_stats.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace kelvaro {

namespace {

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The doubles are compared exactly, so nominals that differ in the last digit make two classes.
// The limits separate only classes without a label.
bool sameClass(const CouponClass& c, const StatSample& s)
{
    if (c.label != s.label || c.nominal != s.nominal || c.differential != s.differential) return false;
    return !c.label.empty() || (c.lower == s.lower && c.upper == s.upper);
}

}  // namespace

void setSampleVerdict(StatSample& s, std::string_view verdict, std::string_view validity)
{
    // A known validity decides alone; the verdict's words are consulted only when it is empty.
    // CONDITIONAL FAIL ends up valid and conditional but not passed.
    s.valid = validity.empty() ? verdict != "NO CONTACT" && verdict != "SHORT" : validity == "VALID";
    s.pass = s.valid && (verdict == "PASS" || verdict == "CONDITIONAL PASS");
    s.conditional = s.valid && (verdict == "CONDITIONAL PASS" || verdict == "CONDITIONAL FAIL");
}

std::string className(const CouponClass& c, const std::string& ohm)
{
    std::string name = c.label.empty() ? "Quick " + number(c.lower) + "-" + number(c.upper) : c.label + " " + number(c.nominal);
    ((name += ' ') += ohm) += c.differential ? " DIFF" : " SE";
    return name;
}

std::optional<double> capabilityCp(double lower, double upper, double sigma)
{
    // Written as negations so that NaN is refused too. Limits 90 and 110 with sigma 2 give 20 / 12
    // = 1.67.
    if (!(sigma > 0.0) || !(upper > lower)) return std::nullopt;
    const double cp = (upper - lower) / (6.0 * sigma);
    // An infinite sigma would give a finite Cp of 0, so sigma is tested as well.
    return std::isfinite(cp) && std::isfinite(sigma) ? std::optional<double>(cp) : std::nullopt;
}

std::optional<double> capabilityCpk(double lower, double upper, double mean, double sigma)
{
    if (!(sigma > 0.0) || !(upper > lower)) return std::nullopt;
    const double toUpper = upper - mean, toLower = mean - lower;
    // The nearer limit counts: limits 90 and 110, mean 104 and sigma 2 give 6 / 6 = 1.0. A mean
    // outside the limits gives a negative Cpk.
    const double cpk = (toUpper < toLower ? toUpper : toLower) / (3.0 * sigma);
    return std::isfinite(cpk) && std::isfinite(sigma) ? std::optional<double>(cpk) : std::nullopt;
}

ClassStats classStats(const CouponClass& coupon, std::vector<double> values, int passed)
{
    ClassStats s;
    s.coupon = coupon;
    s.passed = passed;
    s.summary = summarize(values);
    if (!values.empty()) s.percentPass = 100.0 * passed / static_cast<double>(values.size());
    s.chart = imrChart(values);
    // Sigma comes from the chart's moving ranges, not from the summary's deviation, so a class
    // without a chart has neither Cp nor Cpk.
    if (s.chart.available) {
        s.cp = capabilityCp(coupon.lower, coupon.upper, s.chart.sigma);
        if (s.summary.mean) s.cpk = capabilityCpk(coupon.lower, coupon.upper, *s.summary.mean, s.chart.sigma);
    }
    return s;
}

std::vector<ClassStats> statisticsByClass(const std::vector<StatSample>& samples, const std::string& label)
{
    std::vector<CouponClass> classes;
    std::vector<std::vector<double>> values;
    // These vectors run parallel to classes: index k means the same class in each, so a new class
    // must add an entry to all of them.
    std::vector<int> passed, conditionalPassed, conditionalFailed;
    size_t last = 0;
    for (const StatSample& r : samples) {
        if (!label.empty() && r.label != label) continue;
        if (!r.valid) continue;
        // Readings of one class mostly come together: the last one's class is tried first.
        size_t k = last < classes.size() && sameClass(classes[last], r) ? last : 0;
        while (k < classes.size() && !sameClass(classes[k], r)) ++k;
        last = k;
        // The search ran off the end, so this is the first valid reading of a new class; k is the
        // index it is about to get.
        if (k == classes.size()) {
            classes.push_back({r.label, r.nominal, r.differential, r.lower, r.upper});
            values.emplace_back();
            passed.push_back(0);
            conditionalPassed.push_back(0);
            conditionalFailed.push_back(0);
        }
        // A labelled class is judged against the limits of its latest reading.
        classes[k].lower = r.lower;
        classes[k].upper = r.upper;
        values[k].push_back(r.value);
        passed[k] += r.pass ? 1 : 0;
        (r.pass ? conditionalPassed : conditionalFailed)[k] += r.conditional ? 1 : 0;
    }
    std::vector<ClassStats> out;
    out.reserve(classes.size());
    for (size_t k = 0; k < classes.size(); ++k) {
        ClassStats& c = out.emplace_back(classStats(classes[k], std::move(values[k]), passed[k]));
        c.conditionalPassed = conditionalPassed[k];
        c.conditionalFailed = conditionalFailed[k];
    }
    // The readings that measured no coupon, counted in the class they would have been in.
    for (const StatSample& r : samples) {
        // This needs a second pass, because a reading that measured no coupon may come before the
        // first valid one of its class.
        if (r.valid || (!label.empty() && r.label != label)) continue;
        for (ClassStats& c : out) {
            if (sameClass(c.coupon, r)) {
                ++c.leftOut;
                break;
            }
        }
    }
    return out;
}

}  // namespace kelvaro
