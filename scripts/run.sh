#!/usr/bin/env bash
# Installs what is missing, builds Kelvaro and starts it on the simulated instrument.
# Arguments are passed to kelvaro instead of --simulate, e.g. `bash scripts/run.sh --simulate=Q2`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKELVARO_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target kelvaro

if [ $# -eq 0 ]; then set -- --simulate; fi
# Settings, logs and pictures go to the current directory, as for any run of kelvaro.
exec "$build/kelvaro" "$@"
