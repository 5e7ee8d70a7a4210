// kelvaro_bench: Google Benchmark's runner, then the goals: the run fails when one is missed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench_goals.h"
#include "gui_bench.h"

namespace kelvaro::bench {

namespace {
std::vector<std::string> misses;
}

void expectAtMost(const std::string& benchmark, const char* what, double value, double limit)
{
    if (value <= limit) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s is %.6g, the goal is at most %.6g", benchmark.c_str(), what, value,
                  limit);
    misses.emplace_back(line);
}

const std::vector<std::string>& missedGoals() { return misses; }

}  // namespace kelvaro::bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kelvaro::bench::closeGuiApplication();
    for (const std::string& m : kelvaro::bench::missedGoals()) std::fprintf(stderr, "kelvaro_bench: goal missed: %s\n", m.c_str());
    return kelvaro::bench::missedGoals().empty() ? 0 : 1;
}
