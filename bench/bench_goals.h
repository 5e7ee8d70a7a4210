// The goals the measured figures must meet. A missed goal is reported beside the benchmark's
// counters and makes kelvaro_bench end with a failure.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelvaro::bench {

// Records a miss of the named benchmark when value is above limit; what names the figure.
void expectAtMost(const std::string& benchmark, const char* what, double value, double limit);

// The misses so far, one line each.
const std::vector<std::string>& missedGoals();

}  // namespace kelvaro::bench
