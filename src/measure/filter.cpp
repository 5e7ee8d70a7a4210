#include "measure/filter.h"

#include <cmath>

#include "base/numeric.h"
#include "measure/trace.h"

namespace kelvaro {

namespace {

constexpr int kMinFilter = 3, kMaxFilter = 1000;

// A sum that terms are added to and taken from without the rounding of each step piling up:
// the rounding error of every addition is kept apart (two-sum) and added back at the end. A
// box over a flat stretch (a record clamped at 500 Ohm) sums to exactly n times its value, as a
// sum written out term by term does.
struct RunningSum {
    double high = 0.0, low = 0.0;

    void add(double x)
    {
        const double s = high + x;
        const double b = s - high;
        low += (high - (s - b)) + (x - b);
        high = s;
    }
    double value() const { return high + low; }
};

}  // namespace

int filterSamples(int enable, int filterWidth, double tick, int increment)
{
    if (enable != 1) return kMinFilter;
    // A record not yet acquired has no step; count it as one tick per sample.
    if (increment <= 0) increment = 1;
    const int perStep = truncToInt(filterWidth * 1e-12 / tick / increment);
    int n = truncToInt(1.1 * perStep);
    if (n > kMaxFilter) n = kMaxFilter;
    if (n < kMinFilter) n = kMinFilter;
    return n;
}

double filterRisePs(int n, double tick, int increment)
{
    if (n < 1) n = 1;
    if (n > kMaxFilter) n = kMaxFilter;
    if (increment <= 0) increment = 1;
    const double boxPs = n * increment * tick * 1e12;
    return (2.0 - 2.0 * std::sqrt(0.2)) * boxPs;
}

int applyFilter(Trace& w, int n)
{
    // The padding holds the record and one box more.
    if (n < 1) n = 1;
    if (n > kMaxFilter) n = kMaxFilter;
    Record& z = w.wfmDataCombined[0];
    auto& pad = w.filterPad;
    Record& out = w.filterOut;
    const int left = n % 2 == 1 ? (n - 1) / 2 : n / 2 - 1;
    const int right = n % 2 == 1 ? (n - 1) / 2 : n / 2;

    for (int i = 0; i < kRecordLength; ++i) pad[static_cast<size_t>(i)] = z[static_cast<size_t>(i)];
    for (int i = kRecordLength; i < kRecordLength + n; ++i) pad[static_cast<size_t>(i)] = z[kRecordLength - 1];

    // Both passes are box sums over exactly n terms, kept as running sums: each step adds the
    // term entering the box and takes out the one leaving it, so the cost does not grow with n.
    const auto at = [&pad](int i) { return pad[static_cast<size_t>(i < 0 ? 0 : i)]; };

    // Pass 1, centred; the start of the record repeats its first sample.
    RunningSum sum;
    for (int j = -left; j <= right; ++j) sum.add(at(j));
    for (int i = 0; i < kRecordLength; ++i) {
        out[static_cast<size_t>(i)] = sum.value() / n;
        sum.add(at(i + right + 1));
        sum.add(-at(i - left));
    }
    for (int i = 0; i < kRecordLength; ++i) pad[static_cast<size_t>(i)] = out[static_cast<size_t>(i)];

    // Pass 2, forward; past the end it reads the unfiltered last sample.
    sum = {};
    for (int j = 0; j < n; ++j) sum.add(pad[static_cast<size_t>(j)]);
    for (int i = 0; i < kRecordLength; ++i) {
        out[static_cast<size_t>(i)] = sum.value() / n;
        z[static_cast<size_t>(i)] = out[static_cast<size_t>(i)];
        sum.add(pad[static_cast<size_t>(i + n)]);
        sum.add(-pad[static_cast<size_t>(i)]);
    }
    return 1;
}

}  // namespace kelvaro
