// Summary figures of a series of values. A figure a series is too short for is absent, never 0
// or NaN: the standard deviation needs two values, everything else one. So is one that is not a
// finite number (the sum of values near the largest double overflows).
#pragma once

#include <optional>
#include <span>

namespace kelvaro {

struct SeriesSummary {
    int count = 0;
    std::optional<double> mean, sd, minimum, maximum, range;   // sd: the sample deviation (n - 1)
};

// Two passes: the mean, then the deviations from it, which also correct the mean; exact to the
// last digits even when the values share a large offset (10000000.1, 10000000.3, ...).
SeriesSummary summarize(std::span<const double> values);

}  // namespace kelvaro
