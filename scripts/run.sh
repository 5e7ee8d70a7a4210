#!/usr/bin/env bash
# Installs what is missing, builds Kelvaro and starts it on the simulated instrument.
# Arguments are passed to kelvaro instead of --simulate, e.g. `bash scripts/run.sh --simulate=Q2`.
# kelvaro keeps its settings, logs and pictures under the directory it is started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKELVARO_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target kelvaro

if [ $# -eq 0 ]; then set -- --simulate; fi
exec "$build/kelvaro" "$@"
