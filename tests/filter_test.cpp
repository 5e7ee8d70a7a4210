// The smoothing filter on a trace alone: its width in samples and its two box passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "instrument/cal_table.h"
#include "instrument/instrument.h"
#include "measure/filter.h"
#include "measure/trace.h"

namespace kelvaro {
namespace {

struct FilterTest : testing::Test {
    Trace t;
    Record& z = t.wfmDataCombined[0];
    CalState cal;
    int widthPs = 200;
    int increment = 0;

    void SetUp() override { loadCalRow(cal, 0); }   // the timebase: one tick is 1.220703125 ps
    int samples(int enable) const { return filterSamples(enable, widthPs, tickSeconds(cal), increment); }
    void filter(int enable) { applyFilter(t, samples(enable)); }
};

TEST_F(FilterTest, WidthInSamples)
{
    struct Case {
        int widthPs, increment, enable, n;
    };
    const Case cases[] = {
        {200, 4, 1, 44},      // trunc(1.1 * 40)
        {35, 4, 1, 7},        // trunc(1.1 * 7)
        {200, 4, 0, 3},       // filter off still smooths over 3
        {1, 1, 1, 3},         // too narrow: 3
        {5, 1, 1, 4},         // an even width
        {2000, 1, 1, 1000},   // too wide: 1000
    };
    for (const Case& c : cases) {
        widthPs = c.widthPs;
        increment = c.increment;
        EXPECT_EQ(samples(c.enable), c.n) << c.widthPs << " ps, step " << c.increment;
    }
}

TEST_F(FilterTest, PassesCentredThenForward)
{
    // n = 3 on a unit step at 500: pass 1 gives 1/3 and 2/3 at 499 and 500, pass 2 looks forward.
    for (int i = 0; i < kRecordLength; ++i) z[static_cast<size_t>(i)] = i >= 500 ? 1.0 : 0.0;
    filter(0);
    EXPECT_DOUBLE_EQ(z[496], 0.0);
    EXPECT_DOUBLE_EQ(z[497], 1.0 / 9);
    EXPECT_DOUBLE_EQ(z[498], 1.0 / 3);
    EXPECT_DOUBLE_EQ(z[499], 2.0 / 3);
    EXPECT_DOUBLE_EQ(z[500], 8.0 / 9);
    EXPECT_DOUBLE_EQ(z[501], 1.0);

    // n = 4 (left reach 1, right reach 2) on an impulse of 4: the area stays, moved forward.
    widthPs = 5;
    increment = 1;
    z.fill(0.0);
    z[500] = 4.0;
    filter(1);
    const std::vector<double> got(z.begin() + 494, z.begin() + 503);
    EXPECT_EQ(got, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0}));

    // The record's start repeats its first sample; its end is flattened toward the unfiltered
    // last sample.
    for (int i = 0; i < kRecordLength; ++i) z[static_cast<size_t>(i)] = i;
    filter(0);
    EXPECT_DOUBLE_EQ(z[0], (1.0 / 3 + 1.0 + 2.0) / 3);
    EXPECT_DOUBLE_EQ(z[1023], ((1022.0 + 1023.0 + 1023.0) / 3 + 1023.0 + 1023.0) / 3);

    // A constant record stays constant at the widest filter.
    widthPs = 2000;
    z.fill(50.0);
    filter(1);
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](double v) { return v == 50.0; }));
}

// The two box passes written out term by term, as a reference for the running sums.
Record directBoxFilter(const Record& in, int n)
{
    const int left = n % 2 == 1 ? (n - 1) / 2 : n / 2 - 1;
    const int right = n % 2 == 1 ? (n - 1) / 2 : n / 2;
    std::vector<double> pad(2 * kRecordLength);
    for (int i = 0; i < 2 * kRecordLength; ++i) pad[static_cast<size_t>(i)] = in[static_cast<size_t>(std::min(i, kRecordLength - 1))];
    Record out{};
    for (int i = 0; i < kRecordLength; ++i) {
        double sum = pad[static_cast<size_t>(i)];
        for (int j = 1; j <= right; ++j) sum += pad[static_cast<size_t>(i + j)];
        for (int j = 1; j <= left; ++j) sum += pad[static_cast<size_t>(std::max(i - j, 0))];
        out[static_cast<size_t>(i)] = sum / n;
    }
    for (int i = 0; i < kRecordLength; ++i) pad[static_cast<size_t>(i)] = out[static_cast<size_t>(i)];
    for (int i = 0; i < kRecordLength; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += pad[static_cast<size_t>(i + j)];
        out[static_cast<size_t>(i)] = sum / n;
    }
    return out;
}

// The filter keeps running sums; its output must be the direct sums' within rounding (a
// billionth of an Ohm, six decades under the readouts' last digit), for every width and for
// records with steps, clamps, noise and values far from one another.
TEST_F(FilterTest, RunningSumsEqualTheDirectBoxSums)
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    struct Shape {
        const char* name;
        std::function<double(int)> value;
    };
    const Shape shapes[] = {
        {"coupon with noise", [&](int i) { return (i < 300 ? 50.0 : i < 700 ? 100.0 : 500.0) + noise(rng); }},
        {"clamped open end", [](int i) { return i < 900 ? 0.025 : 500.0; }},
        {"reflection coefficients", [&](int i) { return std::sin(i * 0.05) * 1e-3 + noise(rng) * 1e-4; }},
        {"alternating extremes", [](int i) { return i % 2 ? 500.0 : -0.999; }},
    };
    increment = 1;
    for (const Shape& shape : shapes) {
        for (const int width : {1, 5, 35, 200, 500, 909, 1111}) {
            widthPs = width;
            const int n = samples(1);
            Record in{};
            for (int i = 0; i < kRecordLength; ++i) in[static_cast<size_t>(i)] = shape.value(i);
            z = in;
            filter(1);
            const Record want = directBoxFilter(in, n);
            double worst = 0.0;
            for (int i = 0; i < kRecordLength; ++i)
                worst = std::max(worst, std::fabs(z[static_cast<size_t>(i)] - want[static_cast<size_t>(i)]));
            EXPECT_LE(worst, 1e-9) << shape.name << ", n = " << n;
        }
    }
}

}  // namespace
}  // namespace kelvaro
