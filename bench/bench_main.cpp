// kelvaro_bench: Google Benchmark's runner, then the gates and goals: the run fails when a gate
// is missed; the goals are listed, met or not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench_goals.h"
#include "gui_bench.h"

namespace kelvaro::bench {

namespace {
std::vector<std::string> misses;
std::vector<std::string> goals;
}

// A value equal to the limit passes. NaN fails the comparison and is recorded as a miss. The miss
// only adds a line here; main turns it into the exit code once every benchmark has run.
void gateAtMost(const std::string& benchmark, const char* what, double value, double limit)
{
    if (value <= limit) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s is %.6g, the gate is at most %.6g", benchmark.c_str(), what, value,
                  limit);
    misses.emplace_back(line);
}

void reportGoal(benchmark::State& st, const std::string& benchmark, const char* figure, double value, double goal)
{
    st.counters[figure] = value;
    st.counters[std::string(figure) + "_goal"] = goal;
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s %.4g, goal at most %.4g: %s", benchmark.c_str(), figure, value, goal,
                  value <= goal ? "met" : "NOT MET");
    goals.emplace_back(line);
}

void gateMedian(benchmark::State& st, const std::string& benchmark, const char* figure, std::vector<double> samples,
                double limit)
{
    // With no samples the median is 0, which passes any limit of 0 or more.
    const double median = quantile(std::move(samples), 0.5);
    st.counters[figure] = median;
    st.counters[std::string(figure) + "_gate"] = limit;
    gateAtMost(benchmark, figure, median, limit);
}

// Picks a sample by rank, without interpolating: of 3 samples, q 0.5 gives trunc(1.5) = 1, the
// middle one; of 8 it gives index 4, the upper of the two middle ones.
double quantile(std::vector<double> samples, double q)
{
    if (samples.empty()) return 0;
    // Sorts the function's own copy: guiTimerLateness still pairs its samples by index with the
    // second each fell in after asking for quantiles.
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<size_t>(q * static_cast<double>(samples.size()));
    // A q of 1 gives an index one past the end, so it is held to the last sample.
    return samples[std::min(samples.size() - 1, at)];
}

const std::vector<std::string>& missedGates() { return misses; }
const std::vector<std::string>& goalLines() { return goals; }

}  // namespace kelvaro::bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so anything left is a mistake: exit code 2,
    // apart from the 1 of a missed gate.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kelvaro::bench::closeGuiApplication();
    for (const std::string& g : kelvaro::bench::goalLines()) std::printf("kelvaro_bench: goal: %s\n", g.c_str());
    for (const std::string& m : kelvaro::bench::missedGates())
        std::fprintf(stderr, "kelvaro_bench: gate missed: %s\n", m.c_str());
    if (kelvaro::bench::missedGates().empty()) std::printf("kelvaro_bench: every gate held\n");
    return kelvaro::bench::missedGates().empty() ? 0 : 1;
}
