#include "stats/gauge_study.h"

#include <cmath>

#include "stats/series_stats.h"

namespace kelvaro {

GaugeStudy gaugeStudy(std::span<const double> values, double reference, double tolerance, double couponTolerance)
{
    GaugeStudy g;
    g.repeats = static_cast<int>(values.size());
    const SeriesSummary s = summarize(values);
    // A value that is not finite makes the summary give no mean: nothing to judge.
    if (!s.mean) return g;
    g.mean = s.mean;
    g.deviation = *s.mean - reference;
    g.sd = s.sd;
    g.pass = std::abs(*g.deviation) <= tolerance;
    if (g.repeats >= kGaugeStudyMinRepeats && s.sd && *s.sd > 0 && couponTolerance > 0) {
        g.cg = 0.2 * couponTolerance / (6 * *s.sd);
        g.cgk = (0.1 * couponTolerance - std::abs(*g.deviation)) / (3 * *s.sd);
    }
    return g;
}

}  // namespace kelvaro
