#!/usr/bin/env bash
# Installs what is missing, builds Kelvaro and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and runs every test. Then builds the tests of
# what the GUI thread and the timer tick share with ThreadSanitizer and runs them. Then the
# benchmarks in a release build, which fail on a missed goal. Then a short run of each fuzz target.
# Last, the Debian package: installed, run and removed. Each stage's time is printed at its end,
# and all of them at the end of the run (or where it failed).
set -euo pipefail
cd "$(dirname "$0")/.."

stage_started=$SECONDS
stage_times=()
# stage_done NAME: prints how long the stage that just ended took.
stage_done() {
  local took=$((SECONDS - stage_started))
  stage_times+=("$(printf '%-34s %4d min %02d s' "$1" $((took / 60)) $((took % 60)))")
  echo "test: stage '$1' done in $((took / 60)) min $((took % 60)) s"
  stage_started=$SECONDS
}
summary() {
  local status=$?
  echo "test: stage times"
  for line in "${stage_times[@]}"; do echo "test:   $line"; done
  [ "$status" -eq 0 ] || echo "test:   (failed in the stage after these, after $((SECONDS - stage_started)) s)"
  echo "test: total $((SECONDS / 60)) min $((SECONDS % 60)) s, exit status $status"
}
trap summary EXIT

bash scripts/install-deps.sh --test
stage_done "install"

jobs="$(nproc)"
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARO_SANITIZE=address,undefined -DKELVARO_WERROR=ON
cmake --build "$build" -j "$jobs"
stage_done "build (ASan, UBSan)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"
stage_done "tests (ASan, UBSan)"

# Qt is not built for ThreadSanitizer, so this build holds the core and its threading tests only.
tsan=build/tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_SANITIZE=thread -DKELVARO_WERROR=ON
cmake --build "$tsan" -j "$jobs" --target kelvaro_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure --no-tests=error --timeout 300 -j "$jobs"
stage_done "build and tests (TSan)"

# The benchmarks, each case briefly: they fail on a missed gate (an acquisition that allocates,
# too slow for the wire, the GUI thread held up); their goals are listed, met or not.
bash scripts/bench.sh --benchmark_min_time=0.05
stage_done "benchmarks"

# The parsers of outside files, fuzzed briefly; scripts/fuzz.sh runs longer on its own.
bash scripts/fuzz.sh 20
stage_done "fuzzing"

# The Debian package, made from the benchmarks' Release build: installed with apt, run, removed.
# Installing needs root (CI runs as root).
if [ "$(id -u)" -eq 0 ]; then
  deb="$(bash scripts/package.sh build/bench | tail -1)"
  bash tests/package_test.sh "$deb"
  stage_done "package"
else
  echo "test: the package test needs root; skipped"
fi
