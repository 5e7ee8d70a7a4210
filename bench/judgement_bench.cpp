// What the judgement beyond PASS and FAIL (the class, the length check, the worst sample, the
// spread, the decision rule) adds to judging a trace: judge() alone against judgeReading(),
// which calls it and does the rest, on the same trace, in this thread's processor time. The
// rest must allocate nothing.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>

#include "alloc_count.h"
#include "bench_goals.h"
#include "measure/judgement.h"

namespace kelvaro::bench {
namespace {

constexpr double kAddedGoalUs = 5.0;
constexpr int kRounds = 200;   // judgements timed as one block, so the clock's own cost is spread

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Args: trace (0 a coupon of 100 Ohm with noise, 1 the open probe: the class reads every sample),
// stretch (0 the default coupon's, 62 samples; 1 a coupon reaching past the record, 717), rule
// (0 simple, 2 bands with the default U and a spread limit).
void judgementAdded(benchmark::State& st)
{
    const bool open = st.range(0) == 1;
    const bool wide = st.range(1) == 1;
    Record x, z;
    for (int i = 0; i < kRecordLength; ++i) {
        x[static_cast<size_t>(i)] = 110.0 + 40.0 * i / 1024.0;
        z[static_cast<size_t>(i)] = open ? 500.0 : 100.0 + 0.7 * std::sin(i * 12.9898);
    }
    MaskState m;
    placeMask(m, wide ? 50.0 : 132.0, wide ? 190.0 : 144.0, 90.0, 110.0);
    JudgementSettings s;
    if (st.range(2) == 2) {
        s.rule = DecisionRule::Bands;
        s.spreadLimit = 5.0;
    }

    double judgeUs = 0, judgementUs = 0;
    const long a0 = allocationsSoFar();
    for (auto _ : st) {
        const double t0 = threadCpuMicros();
        for (int k = 0; k < kRounds; ++k) {
            Verdict v = judge(x, z, m);
            benchmark::DoNotOptimize(v);
        }
        const double t1 = threadCpuMicros();
        for (int k = 0; k < kRounds; ++k) {
            Judgement j = judgeReading(x, z, m, s);
            benchmark::DoNotOptimize(j);
        }
        const double t2 = threadCpuMicros();
        judgeUs += t1 - t0;
        judgementUs += t2 - t1;
    }
    const long a1 = allocationsSoFar();   // before the counters allocate

    const double n = static_cast<double>(st.iterations()) * kRounds;
    const std::string name = std::string("judgementAdded/trace:") + (open ? "1" : "0") + "/stretch:" +
                             (wide ? "1" : "0") + "/rule:" + std::to_string(st.range(2));
    st.counters["judge_us"] = judgeUs / n;
    st.counters["judgement_us"] = judgementUs / n;
    st.counters["allocs"] = static_cast<double>(a1 - a0) / n;
    st.counters["samples"] = judgeReading(x, z, m, s).samplesJudged;
    reportGoal(st, name, "added_us", (judgementUs - judgeUs) / n, kAddedGoalUs);
    gateAtMost(name, "allocs", static_cast<double>(a1 - a0), 0.0);
}
BENCHMARK(judgementAdded)
    ->ArgNames({"trace", "stretch", "rule"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 2}})
    ->Iterations(50)   // once per case, so its goal is listed once: 10 000 judgements
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaro::bench
