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
    s.mean = mean;
    if (values.size() >= 2) s.sd = std::sqrt(std::max(0.0, (squares - deviations * deviations / n) / (n - 1.0)));

    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.minimum = *lo;
    s.maximum = *hi;
    s.range = *hi - *lo;
    return s;
}

}  // namespace kelvaro
