// What the measured figures are held to. Two kinds:
//  - a gate fails the run: allocations and ratios measured in the same run (the program's time
//    over the wire's, the paced wall time over its floor), and, for what only an absolute time
//    expresses, the median of repeated runs against a limit a user would notice;
//  - a goal is the figure we aim for: written beside the figure in bench.json (as
//    "<figure>_goal") and listed at the end of the run, met or not, but it never fails the run,
//    since absolute times on a shared machine move twofold from run to run.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelvaro::bench {

// Limits a user notices: a response within 100 ms reads as immediate; a wait of a second
// breaks the flow of a question asked.
inline constexpr double kNoticedResponseMs = 100.0;
inline constexpr double kNoticedWaitMs = 1000.0;

// Fails the run when value is above limit; what names the figure.
void gateAtMost(const std::string& benchmark, const char* what, double value, double limit);

// Writes the figure and its goal into the benchmark's counters (figure and figure_goal) and
// lists it at the end of the run; never fails it.
void reportGoal(benchmark::State& st, const std::string& benchmark, const char* figure, double value, double goal);

// The gate of an absolute time: the median of samples, written as figure (its gate as
// figure_gate), must be at most limit.
void gateMedian(benchmark::State& st, const std::string& benchmark, const char* figure, std::vector<double> samples,
                double limit);

// The gates missed so far, one line each; the goals, one line each.
const std::vector<std::string>& missedGates();
const std::vector<std::string>& goalLines();

// The q quantile (0 to 1) of samples; 0 for none.
double quantile(std::vector<double> samples, double q);

}  // namespace kelvaro::bench
