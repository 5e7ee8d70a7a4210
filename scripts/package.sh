#!/usr/bin/env bash
# Builds Kelvaro in Release and makes its Debian package with CPack:
#   scripts/package.sh [BUILD_DIR]      (build/package by default)
# The package lands in BUILD_DIR as kelvaro_VERSION_ARCH.deb; its path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test   # dpkg-dev computes the package's dependencies

build="${1:-build/package}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARO_WERROR=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)" --target kelvaro kelvaro-ctl kelvaro-results
rm -f "$build"/kelvaro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kelvaro_*.deb
