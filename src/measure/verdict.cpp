#include "measure/verdict.h"

#include <cstddef>

namespace kelvaro {

namespace {

constexpr int kLastSearched = kRecordLength - 2;   // sample 1023 never counts

// The first index whose x lies beyond at, or the record's length when there is none.
int firstBeyond(const Record& x, double at)
{
    int i = 0;
    while (i < kRecordLength && !(x[i] > at)) ++i;
    return i;
}

}  // namespace

void placeMask(MaskState& m, double couponStart, double couponEnd, double lower, double upper)
{
    m.zProbeOpen = couponStart;
    m.zTraceOpen = couponEnd;
    m.zLower = lower;
    m.zUpper = upper;
    m.zTrace50 = m.zProbeOpen + 0.5 * (m.zTraceOpen - m.zProbeOpen);
    m.zTrace70 = m.zProbeOpen + 0.7 * (m.zTraceOpen - m.zProbeOpen);
}

Stretch judgedStretch(const Record& x, const MaskState& m)
{
    return {firstBeyond(x, m.zTrace50), firstBeyond(x, m.zTrace70)};
}

Verdict judge(const Record& x, const Record& z, const MaskState& m)
{
    Verdict v;
    const auto [i50, i70] = judgedStretch(x, m);

    // Nothing to judge in an empty window: it must not pass.
    v.pass = i70 > i50 ? 1 : 0;
    for (int k = i50; k < i70; ++k) {
        const double s = z[static_cast<std::size_t>(k)];
        if (s > m.zUpper || s < m.zLower) {
            v.pass = 0;
            break;
        }
    }

    if (i50 != 0 && i70 != 0 && i70 > i50) {
        double sum = 0.0;
        for (int k = i50; k < i70; ++k) {
            const double s = z[static_cast<std::size_t>(k)];
            sum += s;
            if (s < v.minimum) v.minimum = s;
            if (s > v.maximum) v.maximum = s;
        }
        v.average = sum / (i70 - i50);
    }
    return v;
}

int openIndex(const Record& rho)
{
    int i = 0;
    while (rho[i] < kOpenThreshold && i <= kLastSearched) ++i;
    return i > kLastSearched ? -1 : i;
}

}  // namespace kelvaro
