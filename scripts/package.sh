#!/usr/bin/env bash
# Builds Kelvaro in Release and makes its Debian package with CPack:
#   scripts/package.sh [BUILD_DIR]      (build/package by default)
# The package lands in BUILD_DIR as kelvaro_VERSION_ARCH.deb; its path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building needs and dpkg-dev, which computes the package's dependencies; not the test stack.
bash scripts/install-deps.sh --package

build="${1:-build/package}"
options=(-DCMAKE_BUILD_TYPE=Release -DKELVARO_WERROR=ON -DBUILD_TESTING=OFF)
# A build of its own needs neither GoogleTest nor Google Benchmark; a build directory made before
# (the test script's Release build of the benchmarks) keeps its own options.
[ -f "$build/CMakeCache.txt" ] || options+=(-DKELVARO_BENCH=OFF)
cmake -S . -B "$build" "${options[@]}"
cmake --build "$build" -j "$(nproc)" --target kelvaro kelvaro-ctl kelvaro-results
rm -f "$build"/kelvaro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kelvaro_*.deb
