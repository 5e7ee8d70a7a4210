#include "stats/series_stats.h"

#include <algorithm>
#include <cmath>

namespace kelvaro {

SeriesSummary summarize(std::span<const double> values)
{
    SeriesSummary s;
    s.count = static_cast<int>(values.size());
    if (values.empty()) return s;
    const double n = static_cast<double>(values.size());

    double sum = 0.0;
    for (double v : values) sum += v;
    double mean = sum / n;
    // The deviations' sum is what the first mean got wrong; the squares less its share are the
    // corrected two-pass sum of squares.
    double deviations = 0.0, squares = 0.0;
    for (double v : values) {
        const double d = v - mean;
        deviations += d;
        squares += d * d;
    }
    mean += deviations / n;
    // A figure that overflowed (values near the largest double, or infinite ones from elsewhere)
    // is absent, not shown as some other number.
    auto finite = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
    s.mean = finite(mean);
    const double variance = (squares - deviations * deviations / n) / (n - 1.0);
    if (values.size() >= 2 && s.mean && std::isfinite(variance)) s.sd = std::sqrt(std::max(0.0, variance));

    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.minimum = finite(*lo);
    s.maximum = finite(*hi);
    s.range = finite(*hi - *lo);
    return s;
}

}  // namespace kelvaro
