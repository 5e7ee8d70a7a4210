// The individuals and moving-range (I-MR) chart of a series in time order. Sigma is estimated
// from the average moving range of neighbouring values (MR-bar / d2, d2 = 1.128 for ranges of
// two), so a slow drift widens the limits less than the overall deviation would.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kelvaro {

inline constexpr double kD2 = 1.128;   // the expected range of two normal values, in sigmas
inline constexpr double kD4 = 3.267;   // the moving range's upper limit, in MR-bars

// The run rules a point can break; a point carries the rules whose pattern it completes.
enum RunRule : unsigned {
    kRuleBeyond3Sigma = 1u << 0,   // one point beyond 3 sigma
    kRuleNineOneSide = 1u << 1,    // nine in a row on one side of the centre line
    kRuleSixTrend = 1u << 2,       // six in a row steadily rising or falling
    kRuleTwoOfThree = 1u << 3,     // two of three beyond 2 sigma on one side
};
inline constexpr unsigned kRuleCount = 4;

// The rule's number (1 to 4) and its words, for legends and listings.
const char* runRuleText(RunRule rule);

struct ImrChart {
    bool available = false;            // two values at least, their mean and moving ranges finite;
                                       // otherwise only values is set
    std::vector<double> values;        // the individuals, in order
    std::vector<std::optional<double>> movingRanges;   // none for the first value
    double centre = 0.0, sigma = 0.0, upper = 0.0, lower = 0.0;   // individuals: mean, +-3 sigma
    double mrCentre = 0.0, mrUpper = 0.0;                          // moving ranges: MR-bar, D4 MR-bar
    std::vector<unsigned> rules;       // per value: the RunRule bits it breaks
    int broken = 0;                    // values breaking any rule
};

ImrChart imrChart(std::span<const double> values);

// The RunRule bits of each value of a series against a centre line and sigma.
std::vector<unsigned> runRules(std::span<const double> values, double centre, double sigma);

}  // namespace kelvaro
