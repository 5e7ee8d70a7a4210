// A type-1 gauge study: one certified standard measured a number of times on the bench. Its
// mean, the deviation from the certified value and the repeatability (the sample standard
// deviation) say whether the bench measures the standard within its tolerance; with enough
// repeats, Cg and Cgk say whether the bench's spread is small against the tolerance of the
// coupons it will judge (1.33 is the usual bar):
//   Cg  = 0.2 T / (6 s)
//   Cgk = (0.1 T - |mean - reference|) / (3 s)
// T being the coupons' tolerance width (upper limit - lower limit).
#pragma once

#include <optional>
#include <span>

namespace kelvaro {

inline constexpr int kGaugeStudyMinRepeats = 25;          // Cg and Cgk need this many repeats
inline constexpr double kDefaultStandardTolerance = 0.5;  // Ohm, the standard's deviation allowed

struct GaugeStudy {
    int repeats = 0;
    std::optional<double> mean, deviation, sd;   // Ohm; deviation = mean - reference; sd needs two
    bool pass = false;                           // |deviation| <= the standard's tolerance
    std::optional<double> cg, cgk;               // with kGaugeStudyMinRepeats repeats, s > 0 and T > 0
};

// The figures of the values measured on a standard of the certified `reference` (Ohm), judged
// against the standard's `tolerance` (Ohm) and, for Cg and Cgk, the coupons' tolerance width
// `couponTolerance` (Ohm). No values, or one that is not finite, is a failed study.
GaugeStudy gaugeStudy(std::span<const double> values, double reference, double tolerance, double couponTolerance);

}  // namespace kelvaro
