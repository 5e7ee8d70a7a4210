#!/usr/bin/env bash
# Installs what is missing, builds Kelvaro and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and runs every test. Then builds the tests of
# what the GUI thread and the timer tick share with ThreadSanitizer and runs them. Then the
# benchmarks in a release build, which fail on a missed goal. Then a short run of each fuzz target.
# Last, the Debian package: installed, run and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

jobs="$(nproc)"
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARO_SANITIZE=address,undefined -DKELVARO_WERROR=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"

# Qt is not built for ThreadSanitizer, so this build holds the core and its threading tests only.
tsan=build/tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_SANITIZE=thread -DKELVARO_WERROR=ON
cmake --build "$tsan" -j "$jobs" --target kelvaro_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"

# The benchmarks, each case briefly: they fail on a missed goal (an acquisition that allocates,
# too slow for the wire, the GUI thread held up).
bash scripts/bench.sh --benchmark_min_time=0.05

# The parsers of outside files, fuzzed briefly; scripts/fuzz.sh runs longer on its own.
bash scripts/fuzz.sh 20

# The Debian package, made from the benchmarks' Release build: installed with apt, run, removed.
# Installing needs root (CI runs as root).
if [ "$(id -u)" -eq 0 ]; then
  deb="$(bash scripts/package.sh build/bench | tail -1)"
  bash tests/package_test.sh "$deb"
else
  echo "test: the package test needs root; skipped"
fi
