/*
 * Turns a trace and its mask into a Judgement, then into the words shown for it. judgeReading
 * takes the basic verdict from judge(), classifies the judged stretch as contact, open or short,
 * finds the worst sample and the spread in one pass, and applies the decision rule last, since the
 * rule needs those figures. A stretch too short for the rise time is only recorded and worded as a
 * warning; it changes neither band nor pass. The text functions read nothing but the finished
 * values and write into the caller's buffer, and no state is kept between calls.
 */
#include "measure/judgement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaro {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kLightMmPerPs = 0.299792458;
constexpr double kSingleEndedOhm = 50.0, kDifferentialOhm = 100.0;

double reflectionOf(double value, const JudgementSettings& s)
{
    if (s.reflectionUnits) return value;
    const double z0 = s.differential ? kDifferentialOhm : kSingleEndedOhm;
    return (value - z0) / (value + z0);
}

}  // namespace

Validity classify(const Record& z, Stretch stretch, const JudgementSettings& s)
{
    // An empty stretch has to leave here: both flags below start true, so it would otherwise come
    // out as NO CONTACT and judgeReading would never reach its Empty case.
    if (stretch.end <= stretch.first) return Validity::Valid;
    // Every sample, not most: a coupon broken or shorted inside the stretch reads partly open
    // or short, and that is a board that fails, not one never measured.
    bool open = true, shorted = true;
    // One sample between the two thresholds clears both flags and ends the loop early, because the
    // answer can then only be Valid.
    for (int k = stretch.first; k < stretch.end && (open || shorted); ++k) {
        const double rho = reflectionOf(z[static_cast<std::size_t>(k)], s);
        open = open && rho >= kNoContactRho;
        shorted = shorted && rho <= kShortRho;
    }
    return open ? Validity::NoContact : shorted ? Validity::Short : Validity::Valid;
}

LengthCheck checkLength(const MaskState& m, const JudgementSettings& s)
{
    LengthCheck c;
    c.instrumentRisePs = s.instrumentRisePs;
    c.filterRisePs = s.filterRisePs;
    // Independent smoothings add as root-sum-square, as Gaussian edges do.
    c.systemRisePs = std::hypot(s.instrumentRisePs, s.filterRisePs);
    // The axis counts round-trip inches: the line from the 50 % to the 70 % mark is half that.
    c.stretchMm = std::max(0.0, m.zTrace70 - m.zTrace50) * kMmPerInch / 2.0;
    // A dielectric constant of 0 or less is taken as 1, the speed in vacuum, which keeps the root
    // and the division defined.
    const double mmPerPs = kLightMmPerPs / std::sqrt(s.dielK > 0.0 ? s.dielK : 1.0);
    // Half the rise time on the round-trip record: a quarter of it one way.
    const double resolutionMm = mmPerPs * c.systemRisePs / 4.0;
    // With a constant of 2.3 and 80 ps in all, the speed is about 0.198 mm/ps, one resolution 3.95
    // mm and the need 15.8 mm. A stretch of exactly the needed length is not too short.
    c.neededMm = kResolutionsNeeded * resolutionMm;
    c.tooShort = c.stretchMm < c.neededMm;
    return c;
}

double uncertaintyOhm(const JudgementSettings& s, double lower, double upper)
{
    // 2.6 % with limits of 90 and 110 gives 0.026 * 100 = 2.6 Ohm.
    const double u = s.uncertaintyUnit == UncertaintyUnit::Ohm ? s.uncertainty
                                                               : s.uncertainty / 100.0 * 0.5 * (lower + upper);
    return u > 0.0 ? u : 0.0;
}

Judgement judgeReading(const Record& x, const Record& z, const MaskState& m, const JudgementSettings& s)
{
    Judgement j;
    j.simple = judge(x, z, m);
    j.rule = s.rule;
    j.spreadLimit = s.spreadLimit > 0.0 ? s.spreadLimit : 0.0;
    j.lower = m.zLower;
    j.upper = m.zUpper;
    j.uncertaintyOhm = s.rule == DecisionRule::Simple ? 0.0 : uncertaintyOhm(s, m.zLower, m.zUpper);
    j.length = checkLength(m, s);

    const Stretch stretch = judgedStretch(x, m);
    j.validity = classify(z, stretch, s);

    // One pass: the worst sample, the samples outside, the spread.
    double low = 0.0, high = 0.0;
    for (int k = stretch.first; k < stretch.end; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double v = z[i];
        // Signed distance to the nearer limit: with limits of 90 and 110, a value of 109.7 gives
        // 0.3 and 110.3 gives -0.3.
        const double margin = std::min(m.zUpper - v, v - m.zLower);
        if (!j.worst.found || margin < j.worst.margin) {
            j.worst.found = true;
            j.worst.index = k;
            j.worst.value = v;
            j.worst.margin = margin;
        }
        if (v > m.zUpper || v < m.zLower) ++j.samplesOutside;
        // The first sample seeds both extremes, so the initial zeros never count towards the
        // spread.
        if (k == stretch.first || v < low) low = v;
        if (k == stretch.first || v > high) high = v;
    }
    j.samplesJudged = std::max(0, stretch.end - stretch.first);
    j.spread = high - low;
    if (j.worst.found) {
        j.worst.x = x[static_cast<std::size_t>(j.worst.index)];
        const double coupon = m.zTraceOpen - m.zProbeOpen;
        j.worst.percentOfCoupon = coupon != 0.0 ? 100.0 * (j.worst.x - m.zProbeOpen) / coupon : 0.0;
    }

    // Validity comes before any rule: an open or shorted probe gets no reason, since verdictWord
    // shows its class in place of the band.
    if (j.validity != Validity::Valid) {
        j.band = Band::Fail;
        j.reason = FailReason::None;
        j.pass = 0;
        return j;
    }
    if (!j.worst.found) {
        j.band = Band::Fail;
        j.reason = FailReason::Empty;
        j.pass = 0;
        return j;
    }

    const double u = j.uncertaintyOhm;
    const double margin = j.worst.margin;
    switch (s.rule) {
    case DecisionRule::Simple: j.band = j.simple.pass ? Band::Pass : Band::Fail; break;
    case DecisionRule::Guarded: j.band = margin >= u ? Band::Pass : Band::Fail; break;
    case DecisionRule::Bands:
        // With U = 2.6, margins of 2.6, 1.0, -1.0 and -2.6 give PASS, CONDITIONAL PASS,
        // CONDITIONAL FAIL and FAIL in turn. With U = 0 both conditional bands vanish.
        j.band = margin >= u    ? Band::Pass
               : margin >= 0.0  ? Band::ConditionalPass
               : margin > -u    ? Band::ConditionalFail
                                : Band::Fail;
        break;
    }
    // Under the guarded rule this also covers a worst sample inside the limits but closer to one
    // than U, so Limits can go with a positive margin.
    if (j.band == Band::Fail || j.band == Band::ConditionalFail) j.reason = FailReason::Limits;

    j.spreadExceeded = j.spreadLimit > 0.0 && j.spread > j.spreadLimit;
    if (j.spreadExceeded) {
        // A limits failure keeps its reason when the spread is exceeded too, but the band still
        // drops to FAIL, even from a conditional one.
        if (j.reason == FailReason::None) j.reason = FailReason::Spread;
        j.band = Band::Fail;
    }
    j.pass = j.band == Band::Pass || j.band == Band::ConditionalPass ? 1 : 0;
    return j;
}

const char* validityWord(Validity v)
{
    switch (v) {
    case Validity::Valid: return "VALID";
    case Validity::NoContact: return "NO CONTACT";
    case Validity::Short: return "SHORT";
    }
    return "?";
}

const char* bandWord(Band b)
{
    switch (b) {
    case Band::Pass: return "PASS";
    case Band::ConditionalPass: return "CONDITIONAL PASS";
    case Band::ConditionalFail: return "CONDITIONAL FAIL";
    case Band::Fail: return "FAIL";
    }
    return "?";
}

const char* ruleWord(DecisionRule r)
{
    switch (r) {
    case DecisionRule::Simple: return "simple";
    case DecisionRule::Guarded: return "guarded";
    case DecisionRule::Bands: return "bands";
    }
    return "?";
}

std::optional<DecisionRule> findDecisionRule(std::string_view word)
{
    // Matching against ruleWord keeps stored words and parsed words the same; the comparison is
    // exact, including case.
    for (DecisionRule r : {DecisionRule::Simple, DecisionRule::Guarded, DecisionRule::Bands})
        if (word == ruleWord(r)) return r;
    return std::nullopt;
}

const char* verdictWord(const Judgement& j)
{
    return j.validity == Validity::Valid ? bandWord(j.band) : validityWord(j.validity);
}

const char* tooShortText(const LengthCheck& c, char* out, std::size_t size)
{
    // With no room even for the terminator, the buffer must stay untouched.
    if (size == 0) return out;
    out[0] = '\0';
    if (!c.tooShort) return out;
    // The length down and the need up, so the two never read the same.
    std::snprintf(out, size, "Coupon too short to judge at %.0f ps: %.0f mm, needs %.0f mm", c.systemRisePs,
                  std::floor(c.stretchMm), std::ceil(c.neededMm));
    return out;
}

namespace {

// A margin at one decimal, as the values; at three when one would read 0.0.
void marginText(double margin, char (&out)[24])
{
    // The sign is dropped because the sentence around it says over, under or within. A margin of
    // 0.04 prints as 0.040.
    const double m = std::fabs(margin);
    std::snprintf(out, sizeof out, m < 0.05 ? "%.3f" : "%.1f", m);
}

}  // namespace

const char* verdictReason(const Judgement& j, char* out, std::size_t size)
{
    if (size == 0) return out;
    out[0] = '\0';
    if (j.validity != Validity::Valid) return out;
    int n = 0;
    const WorstSample& w = j.worst;
    // A conditional pass carries no reason, so it is recognised by its band. One that failed on
    // spread has the band FAIL and the reason Spread, and takes the next branch.
    const bool atWorst = w.found && (j.reason == FailReason::Limits || j.band == Band::ConditionalPass);
    if (atWorst) {
        char margin[24];
        marginText(w.margin, margin);
        // The nearer limit: the one the margin is measured to.
        const bool toUpper = j.upper - w.value <= w.value - j.lower;
        const double limit = toUpper ? j.upper : j.lower;
        n = w.margin >= 0.0
                ? std::snprintf(out, size, "%s at %.0f %% (%.1f in): %.1f Ohm, within %s of %.1f", bandWord(j.band),
                                w.percentOfCoupon, w.x, w.value, margin, limit)
                : std::snprintf(out, size, "%s at %.0f %% (%.1f in): %.1f Ohm, %s %s %.1f", bandWord(j.band),
                                w.percentOfCoupon, w.x, w.value, margin, toUpper ? "over" : "under", limit);
    } else if (j.reason == FailReason::Spread) {
        n = std::snprintf(out, size, "FAIL: spread %.1f Ohm, over the limit of %.1f", j.spread, j.spreadLimit);
    } else if (j.reason == FailReason::Empty) {
        n = std::snprintf(out, size, "FAIL: no sample in the judged stretch");
    }
    if (n < 0) n = 0;
    // snprintf returns the length the full text would have had, so after a cut n is moved back to
    // the terminator, where appending can start.
    if (static_cast<std::size_t>(n) >= size) n = static_cast<int>(size - 1);
    // The separator takes two characters, and the warning needs at least one more and a
    // terminator; with less room it is left out whole.
    if (j.length.tooShort && static_cast<std::size_t>(n) + 3 < size) {
        // A plain PASS on a short stretch has written nothing yet, so its warning stands alone
        // without the separator.
        if (n > 0) {
            std::snprintf(out + n, size - static_cast<std::size_t>(n), "; ");
            n += 2;
        }
        tooShortText(j.length, out + n, size - static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace kelvaro
