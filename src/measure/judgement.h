// What a judged trace means beyond PASS or FAIL: whether the probe touched a coupon at all
// (NO CONTACT, SHORT), whether the judged stretch is long enough for the rise time in force
// (TOO SHORT), where the worst sample lies and by how much it clears the nearer limit, the
// spread over the stretch, and the verdict under a stated decision rule (simple, guarded, or
// the four bands of ILAC-G8). Pure functions of the trace, the mask and plain settings; the
// result is a fixed-size value a reading can carry. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/record.h"
#include "measure/verdict.h"

namespace kelvaro {

enum class Validity : std::uint8_t {
    Valid,
    NoContact,   // the stretch reads as the probe in open air
    Short,       // the stretch reads as a short: the probe on a ground, or a shorted coupon
};

enum class DecisionRule : std::uint8_t {
    Simple,      // PASS when every sample lies within the limits: the verdict as judge() gives it
    Guarded,     // PASS only when every sample lies within the limits narrowed by U on each side
    Bands,       // PASS, CONDITIONAL PASS, CONDITIONAL FAIL or FAIL by the worst sample's margin and U
};

enum class Band : std::uint8_t {
    Pass,             // inside the limits by U or more
    ConditionalPass,  // inside the limits, by less than U
    ConditionalFail,  // outside the limits, by less than U
    Fail,             // outside by U or more; also a spread over its limit, or nothing to judge
};

enum class FailReason : std::uint8_t {
    None,
    Limits,      // a sample outside the limits (or, guarded, the narrowed ones)
    Spread,      // maximum minus minimum over the stretch above the spread limit
    Empty,       // no sample in the stretch
};

enum class UncertaintyUnit : std::uint8_t { Percent, Ohm };

// Reflection coefficient at or above which a sample reads as open, at or below minus which as a
// short, against the line's reference (50 Ohm single-ended, 100 Ohm for a differential pair):
//  - the probe in open air returns rho = +1, on a ground -1; the amplitude calibration holds
//    rho to about 0.02 of that (1 % of the step, times 1 + rho), and the noise after
//    averaging is 3 counts in a step of 1000 at one average, 0.003 in rho, less with more:
//    an open reads rho >= 0.97 and a short <= -0.97 however the acquisition is set;
//  - an open reads 500 Ohm after the sweep's clamp: rho 0.82 single-ended, and a pair's sum
//    clamped at 500 Ohm rho 0.67 differential, both above 0.6;
//  - coupons are made from about 25 to 150 Ohm single-ended and 50 to 200 Ohm differential,
//    rho -0.33 to +0.5: 0.6 (200 Ohm single-ended, 400 differential) and -0.6 (12.5 and 25
//    Ohm) leave a tenth or more between the farthest coupon and the threshold.
// 0.6 is also where the open-end search counts an open end as reached.
inline constexpr double kNoContactRho = kOpenThreshold;
inline constexpr double kShortRho = -0.6;

// The judged stretch must be at least this many resolutions long, the resolution being half the
// system rise time (the TDR test method's rule). Half a rise time on the record, which counts the
// round trip, is a quarter rise time of line one way: v t / 4, so four of them are v t. Taken on
// the record's round-trip length this is the method's table (100 ps: 40 mm, 200 ps: 80 mm at
// about 0.2 mm/ps); the warning states the line one way, half that (20 mm, 40 mm).
inline constexpr double kResolutionsNeeded = 4.0;

// The default expanded uncertainty U, % of the nominal impedance (k = 2):
//  - amplitude: the step's amplitude known to 1 % (what a TDR fit for impedance must hold);
//    near the reference (rho ~ 0) a relative error d of the amplitude moves rho by d and the
//    impedance by 2 d: 2 %, as a rectangular limit, u = 2 / sqrt(3) = 1.15 %;
//  - the reference: the 50 Ohm it is calibrated to, within 0.5 Ohm (1 %), u = 0.58 %;
//  - noise after averaging and the filter: below 0.1 %, left out.
// u = sqrt(1.15^2 + 0.58^2) = 1.29 %, U = 2 u = 2.6 %: 2.6 Ohm on a 100 Ohm coupon.
inline constexpr double kDefaultUncertaintyPercent = 2.6;

// What the judgement needs besides the trace and the mask, read once where it is asked for: the
// instrument's rise time from instrumentRisePs(channels) (instrument/model.h), the filter's from
// filterRisePs() of the box the acquisition applied (filterSamples(), measure/filter.h).
struct JudgementSettings {
    bool differential = true;          // the reference for rho: 100 Ohm, else 50 Ohm
    bool reflectionUnits = false;      // the trace holds rho, not Ohm
    double dielK = 2.3;                // the dielectric constant in force
    double instrumentRisePs = 80.0;    // the instrument's rise time at the probe tip
    double filterRisePs = 0.0;         // the smoothing filter's rise time
    DecisionRule rule = DecisionRule::Simple;
    double uncertainty = kDefaultUncertaintyPercent;
    UncertaintyUnit uncertaintyUnit = UncertaintyUnit::Percent;
    double spreadLimit = 0.0;          // Ohm; 0 or less: no spread limit
};

// The stretch's length against what the rise time in force can resolve.
struct LengthCheck {
    bool tooShort = false;
    double stretchMm = 0.0;            // one-way length of the line from the 50 % to the 70 % mark
    double neededMm = 0.0;             // kResolutionsNeeded resolutions, one way
    double systemRisePs = 0.0;         // instrument and filter, root-sum-square
    double instrumentRisePs = 0.0;
    double filterRisePs = 0.0;
};

// The sample with the smallest margin to the nearer limit (the first of equals).
struct WorstSample {
    bool found = false;                // false when the stretch holds no sample
    int index = -1;                    // in the record
    double x = 0.0;                    // inches from the zero, as the axis
    double percentOfCoupon = 0.0;      // 0 at the coupon start, 100 at its end
    double value = 0.0;                // Ohm (or rho, as the trace)
    double margin = 0.0;               // to the nearer limit; negative outside the limits
};

struct Judgement {
    Verdict simple;                    // judge()'s verdict and statistics, as they are today
    Validity validity = Validity::Valid;
    LengthCheck length;
    WorstSample worst;
    int samplesJudged = 0;
    int samplesOutside = 0;            // outside the limits (not the narrowed ones)
    double lower = 0.0, upper = 0.0;   // the limits judged against
    double spread = 0.0;               // maximum minus minimum over the stretch
    double spreadLimit = 0.0;          // as set; 0: none
    bool spreadExceeded = false;
    DecisionRule rule = DecisionRule::Simple;
    double uncertaintyOhm = 0.0;       // U as applied
    Band band = Band::Fail;            // for a valid reading; FAIL for an invalid one
    FailReason reason = FailReason::None;
    int pass = 0;                      // 1: a valid reading that passes under the rule
};

// Judges z on the axis x over the mask's stretch. With the default settings and a valid
// trace, pass equals judge(x, z, m).pass.
Judgement judgeReading(const Record& x, const Record& z, const MaskState& m, const JudgementSettings& s);

// The class of the stretch alone: NO CONTACT when every sample in it reads open, SHORT when
// every one reads a short, else valid (also for an empty stretch).
Validity classify(const Record& z, Stretch stretch, const JudgementSettings& s);

// The stretch's one-way length against kResolutionsNeeded resolutions at the dielectric and
// rise times of s; the mask's marks are in round-trip inches.
LengthCheck checkLength(const MaskState& m, const JudgementSettings& s);

// U in Ohm: as given, or its percent of the nominal, the middle of the limits.
double uncertaintyOhm(const JudgementSettings& s, double lower, double upper);

// The words the program shows and stores: "NO CONTACT", "SHORT" (and "VALID"); "PASS",
// "CONDITIONAL PASS", "CONDITIONAL FAIL", "FAIL"; "simple", "guarded", "bands".
const char* validityWord(Validity v);
const char* bandWord(Band b);
const char* ruleWord(DecisionRule r);
std::optional<DecisionRule> findDecisionRule(std::string_view word);

// What the verdict box says: the class of an invalid reading, else the band.
const char* verdictWord(const Judgement& j);

// The TOO SHORT warning into out ("Coupon too short to judge at 251 ps: 31 mm, needs 99 mm"),
// the rise time in whole picoseconds, the length rounded down and the need up; empty when the stretch is long enough. Returns out.
const char* tooShortText(const LengthCheck& c, char* out, std::size_t size);

// Room enough for verdictReason's text.
inline constexpr std::size_t kVerdictReasonSize = 192;

// Why a valid reading is not a plain PASS, into out: "FAIL at 63 % (104.2 in): 109.7 Ohm, 0.3
// over 110.0" (under a lower limit; "within 0.3 of" a limit for a sample inside it), the
// spread over its limit, or no sample to judge; then the TOO SHORT warning, after "; " when
// both. Empty for a PASS of a stretch long enough and for NO CONTACT and SHORT, which the box
// names. Returns out.
const char* verdictReason(const Judgement& j, char* out, std::size_t size);

}  // namespace kelvaro
