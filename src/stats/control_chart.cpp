#include "stats/control_chart.h"

#include <cmath>

#include "stats/series_stats.h"

namespace kelvaro {

const char* runRuleText(RunRule rule)
{
    switch (rule) {
    case kRuleBeyond3Sigma: return "1: one point beyond 3 sigma";
    case kRuleNineOneSide: return "2: nine in a row on one side of the centre line";
    case kRuleSixTrend: return "3: six in a row rising or falling";
    case kRuleTwoOfThree: return "4: two of three beyond 2 sigma on one side";
    }
    return "";
}

std::vector<unsigned> runRules(std::span<const double> values, double centre, double sigma)
{
    std::vector<unsigned> rules(values.size(), 0u);
    int above = 0, below = 0;     // the run on one side of the centre line, ending here
    int rising = 1, falling = 1;  // the run of points each above (below) the one before
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        if (std::fabs(x - centre) > 3.0 * sigma) rules[i] |= kRuleBeyond3Sigma;

        above = x > centre ? above + 1 : 0;
        below = x < centre ? below + 1 : 0;
        if (above >= 9 || below >= 9) rules[i] |= kRuleNineOneSide;

        if (i > 0) {
            rising = x > values[i - 1] ? rising + 1 : 1;
            falling = x < values[i - 1] ? falling + 1 : 1;
            if (rising >= 6 || falling >= 6) rules[i] |= kRuleSixTrend;
        }

        // This point beyond 2 sigma and, of the two before it, one more on the same side.
        for (const int side : {1, -1}) {
            auto beyond = [&](size_t k) { return side * (values[k] - centre) > 2.0 * sigma; };
            if (!beyond(i)) continue;
            int count = 1;
            for (size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) count += beyond(k) ? 1 : 0;
            if (count >= 2) rules[i] |= kRuleTwoOfThree;
        }
    }
    return rules;
}

ImrChart imrChart(std::span<const double> values)
{
    ImrChart c;
    c.values.assign(values.begin(), values.end());
    c.movingRanges.assign(values.size(), std::nullopt);
    c.rules.assign(values.size(), 0u);
    if (values.size() < 2) return c;

    std::vector<double> ranges;
    ranges.reserve(values.size() - 1);
    for (size_t i = 1; i < values.size(); ++i) ranges.push_back(std::fabs(values[i] - values[i - 1]));
    // Values whose mean or moving ranges overflow (or infinite ones) make no chart.
    const std::optional<double> centre = summarize(values).mean, mrCentre = summarize(ranges).mean;
    if (!centre || !mrCentre) return c;
    for (size_t i = 1; i < values.size(); ++i) c.movingRanges[i] = ranges[i - 1];
    c.available = true;
    c.centre = *centre;
    c.mrCentre = *mrCentre;
    c.sigma = c.mrCentre / kD2;
    c.upper = c.centre + 3.0 * c.sigma;
    c.lower = c.centre - 3.0 * c.sigma;
    c.mrUpper = kD4 * c.mrCentre;
    c.rules = runRules(values, c.centre, c.sigma);
    for (unsigned r : c.rules) c.broken += r ? 1 : 0;
    return c;
}

}  // namespace kelvaro
