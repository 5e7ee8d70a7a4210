#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release and runs them:
#   scripts/bench.sh [Google Benchmark options, e.g. --benchmark_filter=Replay]
# The figures go to build/bench/bench.json (docs/DEVELOPING.md: "Measured speed"). The run fails when a
# gate is missed: heap allocations in an acquisition, the program's share of the wire's time, the
# paced wall time over its floor, or the median of an absolute time over a limit a user would notice.
# The goals are listed at the end, met or not; they never fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

bench=build/bench
cmake -S . -B "$bench" -DCMAKE_BUILD_TYPE=Release -DKELVARO_WERROR=ON -DBUILD_TESTING=OFF
cmake --build "$bench" -j "$(nproc)" --target kelvaro_bench
"$bench/bench/kelvaro_bench" --benchmark_out="$bench/bench.json" --benchmark_out_format=json "$@"
echo "bench: figures in $bench/bench.json"
